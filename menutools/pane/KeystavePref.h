// KeystavePane's controller: per application the menu items whose shortcuts were customised, the
// restore of an original, the removal of an application's customisations, the switch of the
// customiser, the tutorial offer, About and Read Me, and the exclude list. Widgets are built in
// code; each control's objectName is its outlet and each action a slot of its name.
//
// Everything lives in the shortcut customiser's domain and nothing of it is cached here: the tables
// are rebuilt from the domain when the pane is shown, when the host becomes active and on the
// domain's refresh notification.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "menutools/pane/PreferencesWrapper.h"
#include "menutools/pane/ShortcutRecords.h"
#include "platform/appkit/PreferencePane.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/bus/Session.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QPushButton;
class QStandardItemModel;
class QTextBrowser;
class KSLickableTableView;

class KeystavePref : public QObject, public tvx::appkit::PreferencePane {
    Q_OBJECT
  public:
    explicit KeystavePref(const std::string& bundlePath);
    ~KeystavePref() override;

    QWidget* loadMainView() override;
    void mainViewDidLoad() override;
    void willSelect() override;
    void applicationDidBecomeActive() override;

  public slots:
    void doOptionsCheckboxes();
    void doAbout();
    void doSheetDismiss();
    void doTutorialSheet(int tag);
    void doTutorial();
    void doHelp();
    void doPopup();
    void doRemoveApp();
    void doRestoreOriginal();
    void ieAddApp();
    void ieRemoveApp();
    void ieHideCheckbox();
    void ieInternetCheckbox();
    void ieOpenPanelDidEnd(const QStringList& paths, int returnCode);
    void showTutorialSheet();
    void scrollAboutText();
    void keystaveUpdate();

  private:
    struct RemoveContext {
        ApplicationID application;
    };
    void rebuildPopup();
    void buildIEList();
    void reloadSCTable();
    void restoreSheetDidEnd(int returnCode, const RestoreContext& context);
    void removeSheetDidEnd(int returnCode, const RemoveContext& context);
    ApplicationID selectedApplication() const;
    QString localized(const char* key) const;
    QWidget* paneWindow() const;

    tb::BundleRef bundle_;
    std::unique_ptr<CFPreferencesWrapper_Keystave> prefs_;
    QWidget* view_ = nullptr;

    // Outlets.
    QPointer<QDialog> aboutSheet;
    QPointer<QTextBrowser> aboutTextField;
    KSLickableTableView* ieListTable = nullptr;
    QPushButton* ieRemoveButton = nullptr;
    QCheckBox* ieHideCheckbox_ = nullptr;
    QCheckBox* ieInternetCheckbox_ = nullptr;
    KSLickableTableView* scTable = nullptr;
    QComboBox* scPopup = nullptr;
    QPushButton* scRestoreButton = nullptr;
    QPushButton* scRemoveAppButton = nullptr;
    QCheckBox* enabledCheckbox = nullptr;
    QPointer<QDialog> tutPanel;
    QPointer<QCheckBox> tutDontShowCheckbox;
    QPushButton* tutButton = nullptr;
    QTimer* scrollTimer = nullptr;
    QTimer* tutorialOfferTimer = nullptr;
    float pos = 0;
    float scrollLimit_ = 0;
    tb::PlistArray ieList;
    std::vector<ShortcutTableRow> scArray;
    bool askedAboutTutorial = false;

    QStandardItemModel* scModel_ = nullptr;
    QStandardItemModel* ieModel_ = nullptr;
    tb::bus::ObserverToken refreshObserver_ = 0;
};
