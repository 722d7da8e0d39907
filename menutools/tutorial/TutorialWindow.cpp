#include "menutools/tutorial/TutorialWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QPointer<TutorialWindow> g_current;

}  // namespace

TutorialWindow* TutorialWindow::current() {
    return g_current.data();
}

TutorialWindow* TutorialWindow::createTutorialWindow(const QTextDocument& text, QPoint topLeft, int) {
    if (g_current) {
        g_current->kill();
        g_current = nullptr;
    }
    auto* w = new TutorialWindow(text, topLeft);
    // Named by its heading, for whoever reads window names (screen readers, window lists).
    w->setWindowTitle(QStringLiteral("KeystaveTutorial: ") + text.firstBlock().text().trimmed());
    g_current = w;
    w->show();
    w->raise();
    return w;
}

TutorialWindow::TutorialWindow(const QTextDocument& text, QPoint topLeft)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("TutorialWindow"));
    setWindowTitle(QStringLiteral("KeystaveTutorial"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* helpTextField = new QLabel(this);
    helpTextField->setObjectName(QStringLiteral("helpTextField"));
    helpTextField->setTextFormat(Qt::RichText);
    helpTextField->setWordWrap(true);
    helpTextField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    helpTextField->setTextInteractionFlags(Qt::NoTextInteraction);
    helpTextField->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    helpTextField->setText(text.toHtml());
    layout->addWidget(helpTextField);
    setFixedSize(kWidth, kHeight);
    move(topLeft);
    setWindowOpacity(1.0);
    fade_.setInterval(kFadeStepMs);
    connect(&fade_, &QTimer::timeout, this, &TutorialWindow::killStep);
}

TutorialWindow::~TutorialWindow() {
    if (g_current == this) g_current = nullptr;
}

void TutorialWindow::kill() {
    if (g_current == this) g_current = nullptr;
    fade_.start();
}

void TutorialWindow::killStep() {
    const double alpha = windowOpacity();
    if (alpha <= 0.1 + 1e-6) {
        fade_.stop();
        close();
        return;
    }
    setWindowOpacity(alpha - 0.1);
    // The window system hears of the new opacity now, not at the next event that flushes.
    QGuiApplication::sync();
}

void TutorialWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), QColor(255, 255, 255, 204));
}
