// The Convert button's run: one selected track through a save panel, several through a folder
// panel, each with a kind pop-up (".aif", ".wav", and ".mp3" where the window has an MP3 encoding
// sheet, which then takes the run over); the converter runs on a worker behind a
// progress sheet with Cancel, and a success alert, or a failure alert naming the files that could
// not be converted, closes the run. A cancelled run ends silently. The command deletes itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Worker.h"
#include "platform/audio/AudioFileConverter.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::gui {

class AudioEditingArea;

// Kinds of the pop-ups, by index.
inline constexpr int kConvertToAiff = 0;
inline constexpr int kConvertToWave = 1;
inline constexpr int kConvertToMp3 = 2;

struct ConvertPanelRequest {
    bool folder = false;   // the several-tracks folder panel
    QString directory;     // where the panel opens
    QString proposedName;  // save panel: base name and preset extension
    int presetKind = kConvertToAiff;
};
struct ConvertPanelAnswer {
    QString path;  // empty: cancelled
    int kind = kConvertToAiff;
    bool replaceConfirmed = false;
};

class AudioConvertCommand : public QObject {
    Q_OBJECT
  public:
    AudioConvertCommand(AudioEditingArea* area, std::vector<std::string> sources);
    ~AudioConvertCommand() override;
    void start();

    // The preset kind for a source: AIFF sources become WAVE, everything else AIFF.
    static int presetKindFor(const QString& source);
    // Test seam: answers the panel at once instead of showing it.
    using PanelAnswerer = std::function<ConvertPanelAnswer(const ConvertPanelRequest&)>;
    static void setPanelAnswerer(PanelAnswerer answerer);
    // Test seam: what the worker runs in place of the converter (empty: the converter).
    using Converter = std::function<audio::ConversionOutcome(const std::vector<audio::ConversionItem>& items,
                                                             const std::atomic<bool>& cancel)>;
    static void setConverterForTests(Converter converter);

  signals:
    void finished();

  private:
    void panelDone(const ConvertPanelAnswer& answer);
    void run(std::vector<audio::ConversionItem> items);
    void runDone(const audio::ConversionOutcome& outcome);
    void cancel();
    void endSheet();
    void showPanel(const ConvertPanelRequest& request);

    QPointer<AudioEditingArea> area_;
    std::vector<std::string> sources_;
    std::atomic<bool> cancel_{false};
    std::unique_ptr<appkit::Worker> worker_;
    std::shared_ptr<audio::ConversionOutcome> outcome_;
    QPointer<QDialog> sheet_;
    bool sheetEnded_ = false;
    QProgressBar* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* file_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace tvx::gui
