#pragma once
// The main window.
//
// Layers: TForm1 (this window) runs dialogs and message boxes through a TDialogRunner,
// switches its controls and calls the window-free operations of the reskin library
// (ReadImageHead, IsSupportedImage, StageSkin, DeleteStagingFile, WritePatchedImage), which
// do all file work and reach the program's folder through UPath. Data flows between them
// only as paths (the image path kept by OpenDialog1, the output path from SaveDialog1), the
// staging file on disk, and the working buffers. A failure in any operation is raised as
// TReskinError and shown by one error box at the handler boundary (RunHandler).

#include "ImageFacts.h"
#include "SkinCatalogue.h"
#include "UserDialogs.h"

#include <QWidget>

class QFrame;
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
    // drop, or another start of the program.
    void OpenFile(const QString &path);

    // Staging methods, one per skin.
    void MOLVEN();
    void QIRN();
    void PELUXA();
    void TESSARINE();

protected:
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
    void StageCheckedSkin();

    TDialogRunner &m_dialogs;
    // What the File button last opened: the facts its tooltip and the confirmation show.
    TImageFacts m_image;
    bool m_centredWithFrame = false;
};
