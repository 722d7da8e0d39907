// The open panel of the exclude list's Add...: it offers applications only, our bundles (".app")
// and the desktop's entries (".desktop" of type Application), starting in the Applications folder
// with the desktop's application folders beside it. A bundle is chosen as one item (its folder is
// not entered); anything that is no application is refused with a beep and the panel stays.
#pragma once

#include <QFileDialog>

class ApplicationPanel : public QFileDialog {
  public:
    ApplicationPanel(QWidget* parent, const QString& title, const QString& prompt);

    // Whether a path stands for an application the panel may answer.
    static bool isApplication(const QString& path);

  public slots:
    void accept() override;
};
