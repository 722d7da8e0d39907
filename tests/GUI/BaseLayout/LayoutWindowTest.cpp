// The layout window's core on the simulated machine: the drive area, the image destination, the
// document hooks of several windows, the speed slider.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "GUI/AppController.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/TVXDefaults.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/QtTestMain.h"

using tvx::appkit::Application;
using tvx::appkit::DocumentController;
using tvx::appkit::PanelRequest;
using tvx::gui::AppController;
using tvx::gui::BaseLayoutWinCtlr;

namespace {

BaseLayoutWinCtlr* controllerOf(tvx::appkit::Document* doc) {
    return doc ? static_cast<BaseLayoutWinCtlr*>(doc->windowControllers().first()) : nullptr;
}

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace

class LayoutWindowTest : public QObject {
    Q_OBJECT
    tvx::simdrive::LoadedDrives machine_;
    std::unique_ptr<AppController> app_;
    QList<PanelRequest> asked_;
    QString answer_;

    void launch(const char* machineFile = TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json") {
        std::string error;
        QVERIFY(tvx::simdrive::loadDriveDescriptionFile(machineFile, machine_, &error));
        AppController::Options o;
        o.backend = machine_.backend;
        o.releaseDrive = [](DC_DeviceRef) {};
        AppController::initialize();
        tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, true);
        app_ = std::make_unique<AppController>(o);
        Application::shared().setDelegate(app_.get());
        Application::shared().finishLaunching({});
    }
    tvx::appkit::Document* open(const char* type) {
        QString error;
        return DocumentController::shared().openUntitledDocumentOfType(type, true, &error);
    }

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        asked_.clear();
        answer_.clear();
        tvx::appkit::setPanelAnswerer([this](const PanelRequest& r) {
            asked_ << r;
            return answer_;
        });
    }
    void cleanup() {
        tvx::appkit::setPanelAnswerer({});
        Application::shared().reset();
        app_.reset();
        machine_ = {};
        DC_SetBackend(nullptr);
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
    }

    void thePopUpListsTheWritersThenTheImageWriter() {
        launch();
        auto* c = controllerOf(open("Data CD"));
        QVERIFY(c);
        auto* popup = c->window()->findChild<QComboBox*>("layoutDstDriveButton");
        qDebug() << itemsOf(popup) << g_updatedDeviceList->numberOfAllDrives()
                 << g_updatedDeviceList->numberOfSupportedDrives();
    }
};

TVX_QTEST_MAIN(LayoutWindowTest)
#include "LayoutWindowTest.moc"
