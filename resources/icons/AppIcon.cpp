#include "resources/icons/AppIcon.h"

#include <QDirIterator>

namespace tvx::resources {

QIcon applicationIcon() {
    QIcon icon;
    // ":/icons/<n>x<n>/torvanex.png", one for each size the build made.
    QDirIterator sizes(QStringLiteral(":/icons"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        const QString png = sizes.next() + QStringLiteral("/torvanex.png");
        if (QFile::exists(png)) icon.addFile(png);
    }
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("torvanex"));
    return icon;
}

}  // namespace tvx::resources
