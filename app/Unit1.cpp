#include "Unit1.h"

#include "CommandLine.h"
#include "ConfirmedSave.h"
#include "DataFolder.h"
#include "FileName.h"
#include "ImageCheck.h"
#include "ImageHead.h"
#include "PatchedImageWriter.h"
#include "ReskinError.h"
#include "StagingFile.h"
#include "TImage.h"
#include "WindowFonts.h"
#include "WorkingBuffers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What screen readers are told the window and the skins' group are: a window, and a group
// of controls (Qt would say a client area and a border).
QAccessibleInterface *WindowAccessibility(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QFrame") && object->objectName() == QLatin1String("Panel1"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}

// Each logo frame stores a delay of 6, which Qt reads as 60 ms; at 83 % speed a frame
// stays 72 ms on screen, as long as it was designed to.
constexpr int LogoSpeedPercent = 83;

template <class T>
T *Place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *control = new T(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

TImage *Preview(QWidget *parent, const char *name, const char *picture)
{
    TImage *image = Place<TImage>(parent, name, 48, 168, 201, 177);
    image->setPictureFile(QLatin1String(picture));
    return image;
}

QRadioButton *SkinButton(QWidget *parent, const char *name, const char *caption, int top, int width)
{
    auto *button = Place<QRadioButton>(parent, name, 8, top, width, 17);
    button->setText(QLatin1String(caption));
    button->setFont(RadioButtonFont());
    FitCaption(*button);
    return button;
}

// A disabled panel takes no input, but its radio buttons and logo keep their normal look:
// the panel's disabled colours are its active ones.
void KeepLookWhenDisabled(QWidget *panel)
{
    QPalette palette = panel->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, colourRole, palette.brush(QPalette::Active, colourRole));
    }
    panel->setPalette(palette);
}

// The one local file a drop carries, or nothing: several files, or a URL that is not a
// local file, are not taken. The list is read as the bytes it came in: QUrl would take a
// name's percent-encoded bytes for UTF-8.
QString DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    QList<QByteArray> uris;
    for (const QByteArray &line : data->data(QStringLiteral("text/uri-list")).split('\n')) {
        const QByteArray uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith('#'))
            uris << uri;
    }
    return uris.size() == 1 ? NameFromFileUri(uris.first()) : QString();
}

// The four skins as the window shows them: one row each ties a radio button, its caption
// and place, the preview it shows, its click handler and its staging method together.
// Rows in tab order; the preview pictures are made in the order of their names.
struct TSkinControls
{
    TSkin skin;
    QRadioButton *TForm1::*button;
    const char *buttonName;
    const char *caption;
    int top;   // within Panel1: Peluxa_GUI stands at the top, then QIRN_GUI, MOLVEN_GUI,
    int width; // Tessarine_GUI
    TImage *TForm1::*preview;
    const char *previewName;
    void (TForm1::*click)();
    void (TForm1::*stage)();
};

const TSkinControls SkinControls[] = {
    {TSkin::MOLVEN, &TForm1::RadioButton1, "RadioButton1", "MOLVEN_GUI", 43, 97, &TForm1::Image3, "Image3",
     &TForm1::RadioButton1Click, &TForm1::MOLVEN},
    {TSkin::QIRN, &TForm1::RadioButton2, "RadioButton2", "QIRN_GUI", 27, 121, &TForm1::Image2, "Image2",
     &TForm1::RadioButton2Click, &TForm1::QIRN},
    {TSkin::PELUXA, &TForm1::RadioButton3, "RadioButton3", "Peluxa_GUI", 11, 169, &TForm1::Image4, "Image4",
     &TForm1::RadioButton3Click, &TForm1::PELUXA},
    {TSkin::TESSARINE, &TForm1::RadioButton4, "RadioButton4", "Tessarine_GUI", 59, 89, &TForm1::Image1, "Image1",
     &TForm1::RadioButton4Click, &TForm1::TESSARINE},
};

// The default skin: checked at start, and staged when nothing else is checked.
constexpr TSkin DefaultSkin = TSkin::PELUXA;

const TSkinControls &ControlsOf(TSkin skin)
{
    return *std::find_if(std::begin(SkinControls), std::end(SkinControls),
                         [skin](const TSkinControls &row) { return row.skin == skin; });
}

} // namespace

TForm1::TForm1(TDialogRunner &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs)
{
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(WindowAccessibility); });
    setObjectName(QStringLiteral("Form1"));
    BuildLayout();
    WireEvents();
    RunHandler(&TForm1::FormCreate);
}

void TForm1::BuildLayout()
{
    setWindowTitle(QStringLiteral("Travenor_GUI - V %1").arg(ProgramVersion()));
    setFixedSize(309, 351);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(WindowFont());
    CentreOnScreen();

    std::vector<const TSkinControls *> byPreview;
    for (const TSkinControls &row : SkinControls)
        byPreview.push_back(&row);
    std::sort(byPreview.begin(), byPreview.end(), [](const TSkinControls *a, const TSkinControls *b) {
        return std::strcmp(a->previewName, b->previewName) < 0;
    });
    for (const TSkinControls *row : byPreview) {
        TImage *preview = Preview(this, row->previewName, SkinEntry(row->skin).previewFile);
        // What a screen reader says for it.
        preview->setAccessibleName(
            QStringLiteral("Preview of the %1 skin").arg(QLatin1String(SkinEntry(row->skin).name)));
        this->*(row->preview) = preview;
    }
    // A skin file has no picture: its header's texts and its size stand in the same box.
    Label1 = Place<QLabel>(this, "Label1", 48, 168, 201, 177);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Label1->setAccessibleName(QStringLiteral("Preview of the skin file"));
    ShowPreview(this->*(ControlsOf(DefaultSkin).preview));

    SpeedButton1 = Place<QPushButton>(this, "SpeedButton1", 8, 40, 289, 25);
    SpeedButton1->setText(QStringLiteral("Save"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoDefault(false);
    SpeedButton1->setEnabled(false);

    Panel1 = Place<QFrame>(this, "Panel1", 8, 72, 289, 89);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    KeepLookWhenDisabled(Panel1);
    Panel1->setEnabled(false);

    Image5 = Place<TImage>(Panel1, "Image5", 200, 56, 81, 25);
    auto *logo = new QMovie(QStringLiteral(":/logo.gif"));
    logo->setCacheMode(QMovie::CacheAll);
    logo->setSpeed(LogoSpeedPercent);
    Image5->setMovie(logo);
    logo->start();

    for (const TSkinControls &row : SkinControls) {
        this->*(row.button) = SkinButton(Panel1, row.buttonName, row.caption, row.top, row.width);
        m_skinsFromTheTop.push_back(this->*(row.button));
    }
    (this->*(ControlsOf(DefaultSkin).button))->setChecked(true);

    BitBtn5 = Place<QPushButton>(this, "BitBtn5", 8, 8, 289, 25);
    BitBtn5->setText(QStringLiteral("File"));
    BitBtn5->setFont(WindowFont());

    // The panel's buttons come first, then File; Save takes no focus.
    QWidget *previous = nullptr;
    for (const TSkinControls &row : SkinControls) {
        if (previous)
            setTabOrder(previous, this->*(row.button));
        previous = this->*(row.button);
    }
    setTabOrder(previous, BitBtn5);

    // What a screen reader says for each control; the captions speak for the buttons.
    Image5->setAccessibleName(QStringLiteral("Travenor logo"));
    Panel1->setAccessibleName(QStringLiteral("Skin"));
    BitBtn5->setAccessibleDescription(QLatin1String(FileButtonDescription));
    std::sort(m_skinsFromTheTop.begin(), m_skinsFromTheTop.end(),
              [](const QRadioButton *a, const QRadioButton *b) { return a->y() < b->y(); });
    KeepOnlyCheckedSkinATabStop();
    setAcceptDrops(true);

    OpenDialog1.kind = TFileDialog::Kind::Open;
    OpenDialog1.Filter = QStringLiteral("Firmware (*.bin)");
    SaveDialog1.kind = TFileDialog::Kind::Save;
    SaveDialog1.DefaultExt = QStringLiteral("bin");
}

void TForm1::WireEvents()
{
    connect(BitBtn5, &QPushButton::clicked, this, [this] { RunHandler(&TForm1::BitBtn5Click); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { RunHandler(&TForm1::SpeedButton1Click); });
    // Save takes no focus, so the keyboard reaches it through its shortcut. As the buttons'
    // own shortcuts, screen readers announce them with the buttons, and a disabled Save
    // ignores its shortcut.
    BitBtn5->setShortcut(QKeySequence::Open);
    SpeedButton1->setShortcut(QKeySequence::Save);
    // Return and Enter press the focused File button, as Space does.
    BitBtn5->installEventFilter(this);
    // The arrow keys move through the skins in the order they are seen.
    for (QRadioButton *button : m_skinsFromTheTop)
        button->installEventFilter(this);
    // A radio button's click handler runs whenever the button becomes checked, whatever
    // checked it; the button that is already checked fires nothing.
    for (const TSkinControls &row : SkinControls) {
        connect(this->*(row.button), &QRadioButton::toggled, this, [this, handler = row.click](bool checked) {
            KeepOnlyCheckedSkinATabStop();
            if (checked)
                RunHandler(handler);
        });
    }
}

void TForm1::RunHandler(void (TForm1::*handler)())
{
    // Dialogs and message boxes run their own event loops: a file handed over by another
    // start, or dropped, while one is open waits until the handler that showed it is done.
    ++m_handlersRunning;
    const auto done = qScopeGuard([this] {
        if (--m_handlersRunning == 0 && !m_waitingFiles.isEmpty())
            QTimer::singleShot(0, this, &TForm1::OpenNextWaitingFile);
    });
    // The one place a failure reaches the user: the handler stops at the failing step,
    // the window keeps whatever it had changed, and stays open.
    QString failure;
    QString details;
    try {
        (this->*handler)();
        return;
    } catch (const TReskinError &error) {
        failure = error.message();
        details = error.details();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    m_dialogs.Show(ErrorMessage(failure, details), this);
}

void TForm1::OpenNextWaitingFile()
{
    if (m_handlersRunning == 0 && !m_waitingFiles.isEmpty())
        OpenFile(m_waitingFiles.takeFirst());
}

void TForm1::FormCreate()
{
    DeleteStagingFile();
    // What a staging cut short by a crash left behind: the only copy running is this one.
    RemoveStagingLeftovers();
}

void TForm1::BitBtn5Click()
{
    if (!m_dialogs.Execute(OpenDialog1, this))
        return;
    OpenChosenFile();
}

void TForm1::OpenFile(const QString &path)
{
    if (m_handlersRunning > 0) {
        m_waitingFiles.append(path);
        return;
    }
    // As if the open dialog had just been confirmed with `path`.
    OpenDialog1.FileName = CleanAbsoluteName(path);
    RunHandler(&TForm1::OpenChosenFile);
}

void TForm1::ShowFileName(const QString &name)
{
    // A long name is cut in its middle, where the parts people recognise it by are not;
    // a screen reader still reads it whole.
    const int room = BitBtn5->width() - 4 * BitBtn5->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, BitBtn5);
    // An "&" in a name is a letter, not the mark of an access key; and a button's text
    // sets its shortcut, so File's own is set again after it.
    QString shown = BitBtn5->fontMetrics().elidedText(name, Qt::ElideMiddle, room);
    BitBtn5->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    BitBtn5->setShortcut(QKeySequence::Open);
    BitBtn5->setAccessibleName(name);
}

void TForm1::OpenChosenFile()
{
    // Once checked, the bytes read are not kept, and while they are read only a piece at a
    // time takes memory: the window holds the record of the file (m_image), and a save reads
    // the image again.
    const auto release = qScopeGuard(ReleaseWorkingBuffers);
    const QString path = OpenDialog1.FileName;
    std::int64_t count = 0;
    QByteArray digest;
    try {
        count = CheckImageHead(path, digest);
    } catch (const TReskinError &) {
        // Should the read fail, a save reads this file all the same and the confirmation
        // says that it could not be read.
        ShowOpenedImage(UnopenedImage(path));
        throw;
    }
    // A skin file is a skin to write, not an image to write it into: the image open stays.
    if (IsSkinFileHead(count))
        return ChooseSkinFile(path);
    // A save writes this image only while it still reads as it did now.
    ShowOpenedImage(InspectImage(path, count, digest));
    Panel1->setEnabled(false);
    SpeedButton1->setEnabled(false);
    if (!IsSupportedImage(count))
        return;
    Panel1->setEnabled(true);
    SpeedButton1->setEnabled(true);
    StageCheckedSkin();
}

void TForm1::ShowOpenedImage(const TImageFacts &image)
{
    ShowFileName(ShownName(QFileInfo(image.path).fileName()));
    m_image = image;
    ShowImageFacts(DescribeImage(m_image));
}

void TForm1::ChooseSkinFile(const QString &path)
{
    // Checked whole before anything is staged: a refusal leaves the earlier choice as it was.
    TSkinFile skin = ReadSkinFile(path);
    StageSkinPayload(skin.bytes);
    m_skinFile = std::move(skin);
    UncheckSkins();
    ShowPreview(nullptr);
    Label1->setText(DescribeSkinFile(*m_skinFile));
    Label1->setVisible(true);
}

void TForm1::UncheckSkins()
{
    // The checked button of a group refuses to be unchecked while it is exclusive; unchecked,
    // it fires no click handler.
    for (QRadioButton *button : m_skinsFromTheTop) {
        if (!button->isChecked())
            continue;
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

void TForm1::StageCheckedSkin()
{
    // What the user sees chosen is what a save writes: PELUXA after start-up, or the skin
    // or skin file chosen before this image was opened.
    if (m_skinFile)
        return StageSkinPayload(m_skinFile->bytes);
    for (const TSkinControls &row : SkinControls) {
        if ((this->*(row.button))->isChecked())
            return (this->*(row.stage))();
    }
    (this->*(ControlsOf(DefaultSkin).stage))();
}

void TForm1::ShowImageFacts(const QString &facts)
{
    BitBtn5->setToolTip(facts);
    BitBtn5->setAccessibleDescription(QStringLiteral("%1\n%2").arg(QLatin1String(FileButtonDescription), facts));
}

void TForm1::CentreOnScreen()
{
    // The window as a whole, frame included; before it is shown its frame is not known
    // yet, and the client area stands for it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centredWithFrame)
        return;
    m_centredWithFrame = true;
    // The window manager tells the frame's size (its title bar included) some time after
    // the window is mapped: centre again once it has, or after a second without a frame.
    auto *wait = new QTimer(this);
    wait->setInterval(20);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    connect(wait, &QTimer::timeout, this, [this, wait, since] {
        const QWindow *window = windowHandle();
        if (window && window->frameMargins().isNull() && since->elapsed() < 1000)
            return;
        wait->deleteLater();
        wait->stop();
        CentreOnScreen();
    });
    wait->start();
}

void TForm1::KeepOnlyCheckedSkinATabStop()
{
    // Tab enters the skins at the checked one, or at the top one while a skin file is the
    // choice; the arrow keys move between them.
    const bool noneChecked = std::none_of(m_skinsFromTheTop.begin(), m_skinsFromTheTop.end(),
                                          [](const QRadioButton *button) { return button->isChecked(); });
    for (QRadioButton *button : m_skinsFromTheTop) {
        const bool stop = button->isChecked() || (noneChecked && button == m_skinsFromTheTop.front());
        button->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The file's facts are text: a name such as "<b>x.bin" must not be read as markup.
    if (watched == BitBtn5 && event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           QStringLiteral("<p style='white-space:pre'>%1</p>").arg(BitBtn5->toolTip().toHtmlEscaped()),
                           BitBtn5);
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (watched == BitBtn5 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        BitBtn5->animateClick();
        return true;
    }
    const auto at = std::find(m_skinsFromTheTop.begin(), m_skinsFromTheTop.end(), watched);
    if (at == m_skinsFromTheTop.end() || key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    int step = 0;
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
        step = 1;
    else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
        step = -1;
    if (step == 0)
        return QWidget::eventFilter(watched, event);
    // Past either end the move wraps round. Reaching a button checks it, as a click does.
    const auto count = static_cast<int>(m_skinsFromTheTop.size());
    const int next = (static_cast<int>(at - m_skinsFromTheTop.begin()) + step + count) % count;
    QRadioButton *target = m_skinsFromTheTop[static_cast<std::size_t>(next)];
    target->setFocus(Qt::OtherFocusReason);
    target->click();
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFile(file);
}

void TForm1::ShowPreview(TImage *preview)
{
    for (TImage *image : {Image1, Image2, Image3, Image4})
        image->setVisible(image == preview);
    Label1->setVisible(false);
}

void TForm1::ChooseSkin(TSkin skin)
{
    const TSkinControls &row = ControlsOf(skin);
    m_skinFile.reset();
    ShowPreview(this->*(row.preview));
    (this->*(row.stage))();
}

void TForm1::RadioButton1Click() { ChooseSkin(TSkin::MOLVEN); }
void TForm1::RadioButton2Click() { ChooseSkin(TSkin::QIRN); }
void TForm1::RadioButton3Click() { ChooseSkin(TSkin::PELUXA); }
void TForm1::RadioButton4Click() { ChooseSkin(TSkin::TESSARINE); }

void TForm1::MOLVEN() { StageSkin(TSkin::MOLVEN); }
void TForm1::QIRN() { StageSkin(TSkin::QIRN); }
void TForm1::PELUXA() { StageSkin(TSkin::PELUXA); }
void TForm1::TESSARINE() { StageSkin(TSkin::TESSARINE); }

void TForm1::SpeedButton1Click()
{
    // What the box shows is what a Yes writes: the writer gets this image and this skin.
    TSaveConfirmation confirmation = ConfirmSave(m_image);
    // The skin file chosen is an original too: the copy never lands on it.
    if (m_skinFile)
        confirmation.confirmed.skinFile = m_skinFile->path;
    TMessage confirm = ConfirmationMessage(QStringLiteral("Do You Want To Change?"), confirmation.details);
    // A copy that will be padded is unusual enough that saying Yes must be a choice; an image
    // too large to be saved, an image that could not be read, or a staged skin that cannot be
    // read, will be refused.
    if (confirmation.padded || confirmation.tooLarge || confirmation.imageUnreadable || confirmation.skinUnreadable)
        confirm.defaultButton = QMessageBox::No;
    if (m_dialogs.Show(confirm, this) != QMessageBox::Yes)
        return;
    if (!m_dialogs.Execute(SaveDialog1, this))
        return;
    const TSaveResult saved = [&] {
        // What the save read and wrote is not kept once it has been read back.
        const auto release = qScopeGuard(ReleaseWorkingBuffers);
        return WritePatchedImage(confirmation.confirmed, SaveDialog1.FileName);
    }();
    // Saved over the image itself: what it holds now is what was just checked.
    if (saved.replacedImage) {
        m_image = ImageAfterSavingOverIt(m_image, saved);
        ShowImageFacts(DescribeImage(m_image));
    }
    m_dialogs.Show(InformationMessage(QStringLiteral("Success!!"), DescribeSaved(saved)), this);
}
