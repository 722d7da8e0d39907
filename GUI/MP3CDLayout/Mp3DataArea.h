// The MP3 CD layout's data area: the shared data area with the MP3 model, whose queue keeps the
// files to encode, and the layout's two switches above the outline: "Accept only MP3 files" (the
// filter of what is added) and the autorun CD with a playlist. Files that hold no audio leave the
// layout as they come, named in a note, as are the files an Add does not take (not an MP3 while
// the filter is on, an application, a name the disc holds already).
#pragma once

#include "GUI/DataArea/DataArea.h"
#include "GUI/MP3CDLayout/Mp3LayoutModel.h"
#include "platform/notify/NotificationCenter.h"

class QCheckBox;

namespace tvx::gui {

class Mp3DataArea : public DataArea {
    Q_OBJECT
  public:
    Mp3DataArea(LayoutHost& host, QObject* parent);
    ~Mp3DataArea() override;

    Mp3LayoutModel* mp3Model() const;
    // The switches above the shared pane.
    QWidget* makePane(QWidget* parent) override;
    // The switches as the preferences left them, and the filter applied; files added later are
    // looked at as they come.
    void setUpSwitches();
    // The document's non-MP3 files are queued again, as added files are.
    void layoutLoaded();
    // The autorun switch is on: the burn adds "autorun.inf", "Play.exe" and a playlist.
    bool autorun() const;
    // Files that hold no audio leave the layout; they and the files an Add refused are named in a
    // note, each with why.
    void noteLeftOut();

    // ContentPart: the filter follows the attempt as the other controls do.
    void setInUse(bool inUse) override;

  protected:
    DataLayoutModel* makeModel() override { return new Mp3LayoutModel(this); }
    void addPaths(const QStringList& paths) override;
    void removeNodes(const std::vector<FS_Node*>& nodes) override;

  private:
    void filterMp3();

    QCheckBox* filterSwitch_ = nullptr;
    QCheckBox* autorunSwitch_ = nullptr;
    NotificationCenter::Token addedToken_ = 0;
};

}  // namespace tvx::gui
