#include "GUI/DataArea/FilePropertiesSheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "GUI/ReusableComponents/ElidedLabel.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/content/FS_Node.h"

namespace tvx::gui {

FilePropertiesSheet::FilePropertiesSheet(QWidget* window)
    : SheetDialog(window, "FPPanel", "File Properties") {
    auto* form = new QFormLayout(this);
    icon_ = outletLabel(this, "FPIconView", "Icon");
    icon_->setFixedSize(32, 32);
    title_ = outletField(this, "FPTitleField", "Title");
    kind_ = outletLabel(this, "FPKindField", "Kind");
    size_ = outletLabel(this, "FPSizeField", "Size");
    created_ = outletLabel(this, "FPCreatedField", "Created");
    modified_ = outletLabel(this, "FPModifiedField", "Modified");
    // A deep folder's path is cut in the middle to the sheet's width, whole in its tool tip: the
    // sheet never grows wider than its window.
    original_ = outlet(new ElidedLabel(this), "FPOriginalField", appkit::guiMsg("Original"));
    // Why OK left the sheet open: shown below the title only then.
    titleNote_ = outletLabel(this, "FPTitleNote", "Blank Name");
    titleNote_->setWordWrap(true);
    titleNote_->setStyleSheet(QStringLiteral("color: #b00000"));
    titleNote_->hide();
    form->addRow(icon_, title_);
    form->addRow(QString(), titleNote_);
    form->addRow(appkit::guiMsg("Kind"), kind_);
    form->addRow(appkit::guiMsg("Size"), size_);
    form->addRow(appkit::guiMsg("Created"), created_);
    form->addRow(appkit::guiMsg("Modified"), modified_);
    form->addRow(appkit::guiMsg("Original"), original_);
    auto* row = new QHBoxLayout;
    cancel_ = outletButton(this, "FPCancelButton", "Cancel");
    ok_ = outletButton(this, "FPOkButton", "OK");
    ok_->setDefault(true);
    for (QPushButton* b : {cancel_, ok_}) addGuardedButton(b);
    row->addStretch();
    row->addWidget(cancel_);
    row->addWidget(ok_);
    form->addRow(row);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(ok_, &QPushButton::clicked, this, [this] { commit(); });
    connect(title_, &QLineEdit::textEdited, titleNote_, &QWidget::hide);
    setCancelAction([this] { emit cancelled(); });
}

void FilePropertiesSheet::commit() {
    // A blank name, and "." or "..", are refused where they are typed: the sheet stays, saying why.
    const std::string title = title_->text().toStdString();
    if (IsBlankTitle(title)) {
        refuseTitle(appkit::guiMsg("Blank Name"));
        return;
    }
    if (IsReservedTitle(title)) {
        refuseTitle(appkit::guiMsg("Reserved Name"));
        return;
    }
    emit accepted(title_->text());
}

void FilePropertiesSheet::refuseTitle(const QString& why) {
    titleNote_->setText(why);
    titleNote_->show();
    fitContents();
    title_->setFocus();
    title_->selectAll();
}

void FilePropertiesSheet::showItem(const Item& item) {
    titleNote_->hide();
    title_->setText(item.title);
    icon_->setPixmap(QPixmap::fromImage(item.icon));
    kind_->setText(item.kind);
    size_->setText(item.size);
    // The dates come in the C library's form, with a line feed at the end: a second, empty line
    // would make their rows taller than their captions.
    const auto oneLine = [](QString text) {
        while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return text;
    };
    created_->setText(oneLine(item.created));
    modified_->setText(oneLine(item.modified));
    original_->setFullText(item.original);
    QPalette palette = original_->palette();
    palette.setColor(QPalette::WindowText, item.imported ? Qt::red : Qt::black);
    original_->setPalette(palette);
}

}  // namespace tvx::gui
