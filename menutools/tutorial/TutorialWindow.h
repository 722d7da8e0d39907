// The tutorial's text box: a small frameless window that floats above the others, white at 80 %
// under its text. At most one is current; a window that is replaced fades out over about a second
// (its opacity falls by 0.1 every 0.1 s) while the new one is already shown.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QTextDocument;

class TutorialWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 300, kHeight = 170;
    static constexpr int kFadeStepMs = 100;

    // Makes the new current window at `topLeft` (screen coordinates) showing `text`; the previous
    // current window starts its fade. The window deletes itself when its fade ends.
    static TutorialWindow* createTutorialWindow(const QTextDocument& text, QPoint topLeft, int pointing);
    static TutorialWindow* current();

    // Starts the fade (the window is no longer current).
    void kill();
    QTimer* fadeTimer() { return &fade_; }

  public slots:
    void killStep();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TutorialWindow(const QTextDocument& text, QPoint topLeft);
    ~TutorialWindow() override;
    QTimer fade_;
};
