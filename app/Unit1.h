#pragma once
// The main window.
//
// Layers: TForm1 (this window) runs dialogs and message boxes through a TDialogRunner,
// switches its controls and calls the window-free operations of the reskin library
// (CheckImageHead, IsSupportedImage, InspectImage, StageSkin, DeleteStagingFile,
// ReadSkinFile, StageSkinPayload, WritePatchedImage), which do all file work and reach the program's data folder through UPath.
// Data flows between them only as paths (the image path kept by OpenDialog1, the output
// path from SaveDialog1), the staging file on disk, the working buffers and the window's
// record of the image it opened last (m_image), which a save is handed once confirmed. A failure in any operation is raised as TReskinError and shown by one
// error box at the handler boundary (RunHandler).
//
// The window keeps the identifiers of the program's first, Windows version, on purpose: they
// are the names its users' notes and the tests share. Do not "clean them up". What each one
// is:
//
//   identifier     control                     caption          skin        preview  on screen
//   Form1          the window (TForm1)         Travenor_GUI - V 1.0
//   BitBtn5        push button                 File
//   SpeedButton1   push button, takes no focus Save
//   Panel1         framed panel of the skins   (none)
//   RadioButton1   radio button                MOLVEN_GUI       MOLVEN      Image3   3rd skin
//   RadioButton2   radio button                QIRN_GUI         QIRN        Image2   2nd skin
//   RadioButton3   radio button (checked)      Peluxa_GUI       PELUXA      Image4   top skin
//   RadioButton4   radio button                Tessarine_GUI    TESSARINE   Image1   bottom skin
//   Image1..4      preview pictures            (none)           see above
//   Image5         animated logo in Panel1     (none)
//   Label1         a skin file's name, version, date and size, in the previews' place,
//                  while a skin file is the chosen skin
//   OpenDialog1    the File dialog; keeps the image path
//   SaveDialog1    the Save dialog; keeps the last output name
//
// The skins' rows are stated once, as SkinControls in Unit1.cpp, which the layout, the
// wiring, the click handlers, staging the checked skin and the accessible names all use.

#include "ImageFacts.h"
#include "SkinCatalogue.h"
#include "SkinFileReader.h"
#include "UserDialogs.h"

#include <QWidget>

#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class TImage;

// What a screen reader says File does, before the chosen file's facts.
inline constexpr const char *FileButtonDescription = "Open a firmware image";

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(TDialogRunner &dialogs, QWidget *parent = nullptr);

    // Controls, in layout order.
    TImage *Image1;        // TESSARINE preview
    TImage *Image2;        // QIRN preview
    TImage *Image3;        // MOLVEN preview
    TImage *Image4;        // PELUXA preview
    QPushButton *SpeedButton1;
    QFrame *Panel1;
    TImage *Image5;        // logo
    QLabel *Label1;        // a skin file's preview, in words
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QRadioButton *RadioButton3;
    QRadioButton *RadioButton4;
    QPushButton *BitBtn5;

    TFileDialog OpenDialog1;
    TFileDialog SaveDialog1;

    // Handlers, each run through RunHandler.
    void FormCreate();
    void BitBtn5Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void SpeedButton1Click();

    // Opens `path` as File does once its dialog is confirmed: from the command line, a
    // drop, or another start of the program. While a handler runs (a dialog or message
    // box of it is open) the file waits, and files open in the order they came. A skin
    // file, known by what it holds, becomes the chosen skin, and the image open stays so.
    void OpenFile(const QString &path);

    // Staging methods, one per skin.
    void MOLVEN();
    void QIRN();
    void PELUXA();
    void TESSARINE();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildLayout();
    void OpenChosenFile();
    void KeepOnlyCheckedSkinATabStop();
    void CentreOnScreen();
    void WireEvents();
    void RunHandler(void (TForm1::*handler)());
    void ShowPreview(TImage *preview);
    void ShowImageFacts(const QString &facts);
    void ShowFileName(const QString &name);
    void StageCheckedSkin();
    void ShowOpenedImage(const TImageFacts &image);
    // Checks the skin file at `path` and, when it passes, stages it as the chosen skin.
    void ChooseSkinFile(const QString &path);
    void UncheckSkins();
    // Shows the skin's preview and stages it: what checking its button does.
    void ChooseSkin(TSkin skin);
    void OpenNextWaitingFile();

    TDialogRunner &m_dialogs;
    // The skins' buttons as they stand on screen, from the top.
    std::vector<QRadioButton *> m_skinsFromTheTop;
    // What the File button last opened: the path a save reads, the facts its tooltip and
    // the confirmation show, and what was checked.
    TImageFacts m_image;
    // The skin file chosen in place of a built-in skin, as it was checked and shown: an image
    // accepted after it stages these bytes again.
    std::optional<TSkinFile> m_skinFile;
    // Handlers running now: more than one while a dialog of one lets another run.
    int m_handlersRunning = 0;
    QStringList m_waitingFiles;
    // Whether the window was centred again once its frame was known (first show only).
    bool m_centredWithFrame = false;
};
