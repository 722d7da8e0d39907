#include "GUI/ZXLayoutWinCtlr.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/PreferenceController.h"
#include "GUI/Window/LayoutDocument.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

struct Row {
    const char* outlet;
    int userData;
    const char* type;
    const char* buttonKey;
    const char* titleKey;
    const char* descKey;
    QColor colour;
    bool served;
};

// In the order of their tracking areas.
const Row kRows[10] = {
    {"cdCopyBtn",
     1,
     "CD Copy",
     "CD Copy Button",
     "CD Copy CD String",
     "CD Copy CD Description",
     {90, 90, 100},
     true},
    {"audioCDBtn",
     3,
     "Audio CD",
     "Audio CD Button",
     "Audio CD String",
     "Audio CD Description",
     {200, 60, 60},
     true},
    {"dataCDBtn",
     2,
     "Data CD",
     "Data CD Button",
     "Data CD String",
     "Data CD Description",
     {40, 110, 200},
     true},
    {"mixedModeCDBtn",
     4,
     "Mixed CD",
     "Mixed Mode CD Button",
     "Mixed Mode CD String",
     "Mixed Mode CD Description",
     {130, 70, 180},
     true},
    {"cdExtraBtn",
     5,
     "CD Extra",
     "CD Extra Button",
     "CD Extra CD String",
     "CD Extra CD Description",
     {220, 130, 30},
     true},
    {"vcdSlideBtn",
     6,
     "VCD Slide",
     "VCD Slide Button",
     "VCD Slide CD String",
     "VCD Slide CD Description",
     {60, 160, 120},
     false},
    {"svcdSlideBtn",
     7,
     "SVCD Slide",
     "SVCD Slide Button",
     "SVCD Slide CD String",
     "SVCD Slide CD Description",
     {60, 160, 120},
     false},
    {"vcdMovieBtn",
     8,
     "VCD Movie",
     "VCD Movie Button",
     "VCD Movie CD String",
     "VCD Movie CD Description",
     {60, 160, 120},
     false},
    {"svcdMovieBtn",
     9,
     "SVCD Movie",
     "SVCD Movie Button",
     "SVCD Movie CD String",
     "SVCD Movie CD Description",
     {60, 160, 120},
     false},
    {"mp3CDBtn",
     10,
     "MP3 CD",
     "MP3 CD Button",
     "MP3 CD String",
     "Full MP3 CD Description",
     {30, 150, 60},
     true},
};

const Row* rowFor(int userData) {
    for (const Row& r : kRows)
        if (r.userData == userData) return &r;
    return nullptr;
}

// A disc with a coloured label ring: the picture of each layout button.
QIcon discIcon(const QColor& colour) {
    QPixmap pm(96, 96);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(48, 40, 52);
    g.setColorAt(0, QColor(250, 250, 252));
    g.setColorAt(0.7, QColor(205, 210, 220));
    g.setColorAt(1, QColor(170, 175, 190));
    p.setPen(QPen(QColor(120, 125, 140), 1.5));
    p.setBrush(g);
    p.drawEllipse(QRectF(6, 6, 84, 84));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(28, 28, 40, 40));
    p.setBrush(QColor(250, 250, 252));
    p.drawEllipse(QRectF(42, 42, 12, 12));
    return QIcon(pm);
}

// The splash picture, drawn once.
QPixmap splashPicture() {
    QPixmap pm(520, 300);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, pm.height());
    bg.setColorAt(0, QColor(24, 44, 84));
    bg.setColorAt(1, QColor(10, 18, 36));
    p.fillRect(pm.rect(), bg);
    // A large disc on the right.
    const QPointF centre(392, 150);
    QRadialGradient disc(centre, 118);
    disc.setColorAt(0, QColor(230, 236, 248));
    disc.setColorAt(0.6, QColor(150, 170, 210));
    disc.setColorAt(1, QColor(60, 80, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, 110, 110);
    p.setBrush(Qt::NoBrush);
    for (int r = 40; r <= 100; r += 12) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawEllipse(centre, r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 44, 84));
    p.drawEllipse(centre, 16, 16);
    p.setPen(QColor(255, 255, 255));
    QFont title = QApplication::font();
    title.setPointSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(32, 90, 320, 56), Qt::AlignLeft | Qt::AlignVCenter, appkit::Bundle::name());
    QFont small = QApplication::font();
    small.setPointSize(12);
    p.setFont(small);
    p.setPen(QColor(190, 205, 235));
    p.drawText(QRect(34, 146, 320, 24), Qt::AlignLeft | Qt::AlignVCenter, appkit::guiMsg("Splash Tagline"));
    p.drawText(QRect(34, 250, 320, 24), Qt::AlignLeft | Qt::AlignVCenter, "v" + appkit::Bundle::version());
    p.setPen(QColor(60, 80, 130));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

QWidget* makeSplashPanel() {
    auto* panel = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    panel->setObjectName(QStringLiteral("splashScreenPanel"));
    panel->setProperty("tvxNotCounted", true);
    panel->setPixmap(splashPicture());
    panel->setFixedSize(520, 300);
    return panel;
}

void centreOnScreen(QWidget* w) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    w->adjustSize();
    const QRect area = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    frame.moveCenter(area.center());
    w->move(frame.topLeft());
}

}  // namespace

ZXLayoutWinCtlr::ZXLayoutWinCtlr() {
    window_ = new QMainWindow;
    window_->setObjectName(QStringLiteral("layoutChooser"));
    window_->setWindowTitle(appkit::guiMsg("Layout Chooser Title"));
    windowObject_ = window_;
    window_->installEventFilter(this);
    appkit::MainMenu::shared().install(window_);

    contentView_ = new QWidget(window_);
    contentView_->setObjectName(QStringLiteral("contentView"));
    auto* outer = new QVBoxLayout(contentView_);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(20, 16, 20, 12);
    auto* prompt = new QLabel(appkit::guiMsg("Layout Chooser Prompt"), contentView_);
    QFont pf = prompt->font();
    pf.setPointSize(pf.pointSize() + 2);
    pf.setBold(true);
    prompt->setFont(pf);
    outer->addWidget(prompt);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // Two rows: the five disc kinds that exist, then MP3 CD and the video kinds.
    const int order[10] = {2, 1, 3, 4, 0, 9, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) {
        const Row& r = kRows[order[i]];
        auto* b = new QToolButton(contentView_);
        b->setObjectName(r.outlet);
        b->setText(appkit::guiMsg(r.buttonKey));
        b->setIcon(discIcon(r.colour));
        b->setIconSize(QSize(56, 56));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(118, 96);
        b->setAutoRaise(false);
        b->setEnabled(r.served);
        const int userData = r.userData;
        connect(b, &QToolButton::clicked, this, [this, userData] { newLayout(userData); });
        grid->addWidget(b, i / 5, i % 5);
        buttons_[order[i]] = b;
    }
    outer->addLayout(grid);
    for (const Row& r : kRows) tracker_.track(contentView_->findChild<QToolButton*>(r.outlet), r.userData);
    tracker_.entered = [this](int d) { mouseEntered(d); };
    tracker_.exited = [this](int) { mouseExited(); };

    drawerCheckbox_ = new QCheckBox(appkit::guiMsg("Drawer Checkbox"), contentView_);
    drawerCheckbox_->setObjectName(QStringLiteral("drawerCheckbox"));
    connect(drawerCheckbox_, &QCheckBox::clicked, this, &ZXLayoutWinCtlr::drawerDescCheckboxChanged);
    outer->addWidget(drawerCheckbox_);

    auto* panel = new QFrame(contentView_);
    panel->setObjectName(QStringLiteral("drawer"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedWidth(5 * 118 + 4 * 10);
    auto* pl = new QVBoxLayout(panel);
    drawerTitle_ = new QLabel(panel);
    drawerTitle_->setObjectName(QStringLiteral("drawerTitle"));
    drawerTitle_->setTextFormat(Qt::PlainText);
    QFont tf = drawerTitle_->font();
    tf.setBold(true);
    drawerTitle_->setFont(tf);
    drawerDesc_ = new QLabel(panel);
    drawerDesc_->setObjectName(QStringLiteral("drawerDesc"));
    drawerDesc_->setTextFormat(Qt::PlainText);
    drawerDesc_->setWordWrap(true);
    drawerDesc_->setMinimumHeight(drawerDesc_->fontMetrics().lineSpacing() * 3);
    drawerDesc_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pl->addWidget(drawerTitle_);
    pl->addWidget(drawerDesc_);
    outer->addWidget(panel);
    drawer_ = new appkit::Drawer(panel, this);

    window_->setCentralWidget(contentView_);
    syncCheckbox();
    centreOnScreen(window_);
}

ZXLayoutWinCtlr::~ZXLayoutWinCtlr() {
    counter_ = 0;
    delete trackingTimer_;
    trackingTimer_ = nullptr;
    delete splashScreenPanel_.data();
    delete window_.data();
}

void ZXLayoutWinCtlr::syncCheckbox() {
    drawerCheckbox_->setChecked(boolDefault(TVXNoPopUpDrawerKey));
}

bool ZXLayoutWinCtlr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowObject_) {  // a raw pointer: the window may be mid-destruction here
        if (event->type() == QEvent::WindowActivate) syncCheckbox();
        if (event->type() == QEvent::Close) drawer_->close();
    }
    return QObject::eventFilter(watched, event);
}

void ZXLayoutWinCtlr::showWindow() {
    syncCheckbox();
    if (!window_->isVisible()) centreOnScreen(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QWidget* ZXLayoutWinCtlr::makeSplash() {
    if (!splashScreenPanel_) splashScreenPanel_ = makeSplashPanel();
    return splashScreenPanel_;
}

void ZXLayoutWinCtlr::showSplashWindow(std::function<void()> then) {
    QWidget* s = makeSplash();
    centreOnScreen(s);
    s->show();
    s->raise();
    afterSplash_ = std::move(then);
    splashTimer_.setSingleShot(true);
    splashTimer_.disconnect();
    connect(&splashTimer_, &QTimer::timeout, this, &ZXLayoutWinCtlr::finishSplash);
    splashTimer_.start(3000);
}

void ZXLayoutWinCtlr::finishSplash() {
    splashTimer_.stop();
    if (splashScreenPanel_) splashScreenPanel_->hide();
    if (auto then = std::move(afterSplash_)) {
        afterSplash_ = nullptr;
        then();
    }
}

void ZXLayoutWinCtlr::mouseEntered(int userData) {
    if (drawerCheckbox_->isChecked()) return;
    if (const Row* r = rowFor(userData)) {
        layoutType_ = appkit::guiMsg(r->titleKey);
        layoutDesc_ = appkit::guiMsg(r->descKey);
    }
    startTrackingTimer();
}

void ZXLayoutWinCtlr::startTrackingTimer() {
    ++counter_;
    if (!trackingTimer_)
        trackingTimer_ = new appkit::RepeatingTimer(
            1000, [this] { trackingOnce(); }, this);
}

void ZXLayoutWinCtlr::trackingOnce() {
    if (trackingTimer_ && window_->isVisible()) {
        drawerTitle_->setText(layoutType_);
        drawerDesc_->setText(layoutDesc_);
        drawer_->open();
    } else {
        drawer_->close();
    }
}

void ZXLayoutWinCtlr::mouseExited() {
    stopTrackingTimer();
    drawer_->close();
}

void ZXLayoutWinCtlr::stopTrackingTimer() {
    if (counter_ > 1) {
        counter_ = 1;
        return;
    }
    if (trackingTimer_) {
        trackingTimer_->invalidate();
        trackingTimer_->deleteLater();
        trackingTimer_ = nullptr;
        counter_ = 0;
    }
}

void ZXLayoutWinCtlr::drawerDescCheckboxChanged() {
    if (g_preferenceController)
        g_preferenceController->setNoPopUpDrawer(drawerCheckbox_->isChecked());
    else
        setBoolDefault(TVXNoPopUpDrawerKey, drawerCheckbox_->isChecked());
    if (drawerCheckbox_->isChecked()) drawer_->close();
}

void ZXLayoutWinCtlr::newLayout(int userData) {
    mouseExited();
    const Row* r = rowFor(userData);
    QString error;
    if (r) appkit::DocumentController::shared().openUntitledDocumentOfType(r->type, true, &error);
    window_->close();
}

}  // namespace tvx::gui
