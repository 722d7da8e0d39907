#include "GUI/AudioArea/AudioConvertCommand.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

AudioConvertCommand::PanelAnswerer& panelAnswerer() {
    static AudioConvertCommand::PanelAnswerer answerer;
    return answerer;
}

AudioConvertCommand::Converter& converterForTests() {
    static AudioConvertCommand::Converter converter;
    return converter;
}

const char* extensionOf(int kind) {
    return kind == kConvertToWave ? "wav" : kind == kConvertToMp3 ? "mp3" : "aif";
}

// Hands the converter's reports to the command on the main thread.
class SheetSink : public audio::ConversionSink {
  public:
    SheetSink(QObject* receiver, QProgressBar* bar, QLabel* file)
        : receiver_(receiver), bar_(bar), file_(file) {}
    void conversionFileStarted(const std::string& name) override {
        appkit::handBack(receiver_, [f = file_, n = QString::fromStdString(name)] {
            if (f) f->setText(n);
        });
    }
    void conversionProgress(double percent) override {
        appkit::handBack(receiver_, [b = bar_, p = int(percent)] {
            if (b) b->setValue(p);
        });
    }

  private:
    QObject* receiver_;
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> file_;
};

}  // namespace

void AudioConvertCommand::setPanelAnswerer(PanelAnswerer answerer) {
    panelAnswerer() = std::move(answerer);
}

void AudioConvertCommand::setConverterForTests(Converter converter) {
    converterForTests() = std::move(converter);
}

int AudioConvertCommand::presetKindFor(const QString& source) {
    const QString ext = QFileInfo(source).suffix().toLower();
    return ext == "aif" || ext == "aiff" ? kConvertToWave : kConvertToAiff;
}

AudioConvertCommand::AudioConvertCommand(AudioEditingArea* area, std::vector<std::string> sources)
    : QObject(area->model()), area_(area), sources_(std::move(sources)) {}

AudioConvertCommand::~AudioConvertCommand() {
    cancel_.store(true);
    worker_.reset();  // joins: the converter never outlives its flag
}

void AudioConvertCommand::start() {
    ConvertPanelRequest req;
    req.directory = QDir::homePath();
    req.folder = sources_.size() > 1;
    if (!req.folder) {
        const QString src = QString::fromStdString(sources_.front());
        req.presetKind = presetKindFor(src);
        req.proposedName = QFileInfo(src).completeBaseName() + "." + extensionOf(req.presetKind);
    }
    if (panelAnswerer()) {
        panelDone(panelAnswerer()(req));
        return;
    }
    showPanel(req);
}

void AudioConvertCommand::showPanel(const ConvertPanelRequest& req) {
    // The platform panel with the kind pop-up below it, as one sheet.
    auto* sheet = new QDialog(area_->sheetWindow());
    sheet->setObjectName(req.folder ? "convertAudioOpenPanel" : "convertAudioSavePanel");
    sheet->setWindowTitle(
        appkit::guiMsg(req.folder ? "Convert Multiple Tracks Menu" : "Convert Single Track Menu"));
    auto* panel = new QFileDialog(sheet, QString(), req.directory);
    panel->setWindowFlags(Qt::Widget);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    auto* kind = new QComboBox(sheet);
    kind->setObjectName(req.folder ? "accessoryOpenButton" : "accessoryButton");
    kind->addItems({".aif", ".wav"});
    if (area_->mp3Converter()) kind->addItem(QStringLiteral(".mp3"));
    kind->setCurrentIndex(req.presetKind);
    if (req.folder) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setDefaultSuffix(extensionOf(req.presetKind));
        panel->selectFile(req.proposedName);
        connect(kind, &QComboBox::currentIndexChanged, panel, [panel](int k) {
            panel->setDefaultSuffix(extensionOf(k));
            // The proposed name follows the kind.
            const QStringList chosen = panel->selectedFiles();
            if (!chosen.isEmpty())
                panel->selectFile(QFileInfo(chosen.front()).completeBaseName() + "." + extensionOf(k));
        });
    }
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(panel);
    auto* kindRow = new QHBoxLayout;
    kindRow->addStretch(1);
    kindRow->addWidget(captionFor(kind, "Convert Kind Label"));
    kindRow->addWidget(kind);
    kindRow->addStretch(1);
    layout->addLayout(kindRow);
    connect(panel, &QFileDialog::accepted, sheet, [this, sheet, panel, kind, folder = req.folder] {
        ConvertPanelAnswer a;
        const QStringList chosen = panel->selectedFiles();
        a.path = chosen.isEmpty() ? QString() : chosen.front();
        a.kind = kind->currentIndex();
        // The platform panel asked before an existing file is replaced.
        a.replaceConfirmed = !folder && QFileInfo::exists(a.path);
        sheet->accept();
        panelDone(a);
    });
    connect(panel, &QFileDialog::rejected, sheet, [this, sheet] {
        sheet->reject();
        panelDone({});
    });
    appkit::presentSheet(area_->sheetWindow(), sheet);
}

void AudioConvertCommand::panelDone(const ConvertPanelAnswer& answer) {
    if (answer.path.isEmpty() || !area_) {
        emit finished();
        deleteLater();
        return;
    }
    std::vector<audio::ConversionItem> items;
    if (sources_.size() > 1) {
        items = audio::planFolderConversion(sources_, answer.path.toStdString(), extensionOf(answer.kind));
    } else {
        QString dst = answer.path;
        if (QFileInfo(dst).suffix().toLower() != extensionOf(answer.kind))
            dst += QString(".") + extensionOf(answer.kind);
        items.push_back(
            {sources_.front(), dst.toStdString(), answer.replaceConfirmed && QFileInfo::exists(dst)});
    }
    if (answer.kind == kConvertToMp3) {
        // MP3 goes to the window's encoding sheet, which reports its own end.
        std::vector<audio::Mp3EncodeItem> mp3;
        for (const auto& item : items)
            mp3.push_back({item.source, item.destination,
                           QFileInfo(QString::fromStdString(item.source)).fileName().toStdString(),
                           !item.replace});
        if (area_->mp3Converter()) area_->mp3Converter()(std::move(mp3));
        emit finished();
        deleteLater();
        return;
    }
    run(std::move(items));
}

void AudioConvertCommand::run(std::vector<audio::ConversionItem> items) {
    auto* sheet = new QDialog(area_->sheetWindow());
    sheet->setObjectName("PSWindow");
    title_ = new QLabel(appkit::guiMsg("Converting Audio Track"), sheet);
    title_->setObjectName("PSTitleField");
    bar_ = new QProgressBar(sheet);
    bar_->setObjectName("PSprogressBar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    file_ = new QLabel(sheet);
    file_->setObjectName("PStextField");
    cancelButton_ = new QPushButton(appkit::guiMsg("Cancel"), sheet);
    cancelButton_->setObjectName("PSImageCancelButton");
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(title_);
    layout->addWidget(bar_);
    layout->addWidget(file_);
    layout->addWidget(cancelButton_, 0, Qt::AlignRight);
    sheet->setMinimumWidth(360);
    connect(cancelButton_, &QPushButton::clicked, this, &AudioConvertCommand::cancel);
    // Escape and the close box stop the run as Cancel does: no conversion goes on unseen.
    connect(sheet, &QDialog::rejected, this, [this] {
        sheetEnded_ = true;
        cancel();
    });
    sheet_ = sheet;
    appkit::presentSheet(area_->sheetWindow(), sheet);

    cancel_.store(false);
    outcome_ = std::make_shared<audio::ConversionOutcome>();
    worker_ = std::make_unique<appkit::Worker>(this, area_->model()->busyCounter());
    auto sink = std::make_shared<SheetSink>(this, bar_, file_);
    worker_->start(
        [items = std::move(items), sink, outcome = outcome_, flag = &cancel_, seam = converterForTests()] {
            if (seam) {
                *outcome = seam(items, *flag);
                return;
            }
            audio::AudioFileConverter converter(items, sink.get(), flag);
            *outcome = converter.convertFile();
        },
        [this] { runDone(*outcome_); });
}

void AudioConvertCommand::cancel() {
    cancel_.store(true);
    endSheet();
}

void AudioConvertCommand::endSheet() {
    if (sheet_ && !sheetEnded_) sheet_->done(1);
    sheetEnded_ = true;
}

void AudioConvertCommand::runDone(const audio::ConversionOutcome& outcome) {
    endSheet();
    if (area_ && !outcome.cancelled) {
        auto* alert = new appkit::Alert(area_->sheetWindow());
        if (outcome.failed.empty()) {
            alert->setIcon(QMessageBox::Information);  // news, not a warning
            alert->setMessageKey("Audio Convert Success");
        } else {
            QStringList names;
            for (const auto& f : outcome.failed) names << QFileInfo(QString::fromStdString(f)).fileName();
            alert->setMessageKey("Audio Convert Failed Title");
            alert->setTexts(appkit::guiMsg("Audio Convert Failed Title"),
                            appkit::formatString(appkit::guiMsg("Audio Convert Failed"), {names.join(", ")}));
        }
        alert->setButtonKeys({"OK"});
        alert->beginSheet(area_->sheetWindow());
    }
    emit finished();
    deleteLater();
}

}  // namespace tvx::gui
