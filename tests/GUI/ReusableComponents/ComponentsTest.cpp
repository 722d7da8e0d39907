// The layouts' small views: the icon-and-text cell, the outline selection operations, and the
// circular progress view read back pixel by pixel.
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <cmath>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/ImageAndTextDelegate.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/QtTestMain.h"

using tvx::gui::BurnCustomProgress;
using tvx::gui::ImageAndTextDelegate;

namespace {

// Checks three view components by their geometry, selection and painted pixels. The ring is drawn
// by render into a white image, without the window's background, and near compares single pixels
// of it at places that segmentCentre works out from the view's size. The settings are shared by
// the process, so init starts each test from the registered defaults and cleanup deletes the file
// they were kept in; a fill colour changed by one test would otherwise reach the next.
QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Allows a difference of 3 in each of red, green and blue, for rounding when colours are blended;
// alpha is not compared.
bool near(QRgb c, int r, int g, int b) {
    return std::abs(qRed(c) - r) <= 3 && std::abs(qGreen(c) - g) <= 3 && std::abs(qBlue(c) - b) <= 3;
}

// The centre of segment k (1 to 12) of a view of this size.
QPoint segmentCentre(const QSize& size, int k) {
    // The ring lies between 3 and 4 eighths of the shorter side from the centre, so 3.5 eighths is
    // the middle of its band. For 160 × 160 the unit is 20 and the radius 70.
    const double s = std::min(size.width(), size.height()) / 8.0;
    // y grows downwards, so growing angles run clockwise and 270 degrees is the top. Segment 1 is
    // at 300 degrees, one o'clock: the point (115, 19) in a view of 160 × 160. Segment 12 comes
    // back to the top.
    const double a = (270.0 + 30.0 * k) * M_PI / 180.0;
    return QPoint(static_cast<int>(std::lround(size.width() / 2.0 + 3.5 * s * std::cos(a))),
                  static_cast<int>(std::lround(size.height() / 2.0 + 3.5 * s * std::sin(a))));
}

}  // namespace

class ComponentsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        tvx::test::failOnConnectWarnings();
        tvx::appkit::UserDefaults::reset();
        tvx::gui::registerDefaults();
    }
    void cleanup() {
        // The path is asked of the current settings object, so the file is removed before that
        // object is reset.
        QFile::remove(QString::fromStdString(tvx::appkit::UserDefaults::standard().path()));
        tvx::appkit::UserDefaults::reset();
    }

    void theCellPutsItsIconLeftOfTheText() {
        // A 16-pixel icon in a row of 20 leaves 4, so it sits 2 down; in a row of 17 the half
        // pixel is rounded up to 1.
        const struct {
            int rowHeight;
            int iconTop;
        } rows[] = {{20, 2}, {17, 1}};
        for (const auto& r : rows) {
            const QRect cell(10, 100, 200, r.rowHeight);
            const QRect icon = ImageAndTextDelegate::imageFrameForCellFrame(cell, QSize(16, 16));
            QCOMPARE(icon, QRect(13, 100 + r.iconTop, 16, 16));
            // The text starts after a gap of 3 and the icon's 16 pixels, 19 from the cell's left
            // edge.
            QCOMPARE(ImageAndTextDelegate::textFrameForCellFrame(cell, QSize(16, 16)).left(), 10 + 19);
        }
        // Without an icon there is no icon frame, and the text gets the whole cell.
        QCOMPARE(ImageAndTextDelegate::imageFrameForCellFrame(QRect(0, 0, 50, 20), QSize()), QRect());
        QCOMPARE(ImageAndTextDelegate::textFrameForCellFrame(QRect(0, 0, 50, 20), QSize()),
                 QRect(0, 0, 50, 20));

        // In a view: the size grows by the gap and the icon, the editor covers only the text.
        QStandardItemModel model;
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        auto* withIcon = new QStandardItem(QIcon(icon), "Track");
        // The decoration is replaced by the pixmap itself, whose size of 16 × 16 the widths below
        // count on.
        withIcon->setData(icon, Qt::DecorationRole);
        model.appendRow(withIcon);
        model.appendRow(new QStandardItem("Track"));
        QTreeView view;
        ImageAndTextDelegate delegate;
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QStyleOptionViewItem opt;
        opt.initFrom(&view);
        const int with = delegate.sizeHint(opt, model.index(0, 0)).width();
        const int without = delegate.sizeHint(opt, model.index(1, 0)).width();
        // The qualified call goes past the delegate's own sizeHint and gives the plain width of
        // the text. The gap of 3 is added to it even for a row without an icon.
        const int text = delegate.QStyledItemDelegate::sizeHint(opt, model.index(1, 0)).width();
        QCOMPARE(with, text + 3 + 16);
        QCOMPARE(without, text + 3);
        view.edit(model.index(0, 0));
        auto* editor = view.findChild<QLineEdit*>();
        QVERIFY(editor);
        QVERIFY(editor->geometry().left() >= view.visualRect(model.index(0, 0)).left() + 19);
    }

    void theOutlineSelectsWhatIsShown() {
        QStandardItemModel model;
        auto* folder = new QStandardItem("folder");
        folder->appendRow(new QStandardItem("inside"));
        model.appendRow(folder);
        model.appendRow(new QStandardItem("a"));
        model.appendRow(new QStandardItem("b"));
        tvx::gui::MyOutlineView view;
        view.setModel(&model);
        const QModelIndex inside = model.index(0, 0, model.index(0, 0));
        const QModelIndex a = model.index(1, 0), b = model.index(2, 0);
        // Given out of order and with a row inside a collapsed folder: the answer comes back in
        // the order of the view and without the hidden row.
        tvx::gui::selectItems(&view, {b, inside, a}, false);
        QCOMPARE(tvx::gui::allSelectedItems(&view), (QList<QModelIndex>{a, b}));  // the folder is collapsed
        // The last argument keeps what is already selected, so an empty list changes nothing; with
        // false, further down, the same empty list clears the selection.
        tvx::gui::selectItems(&view, {}, true);
        QCOMPARE(tvx::gui::allSelectedItems(&view).size(), 2);
        // NoUpdate moves the current row and leaves both rows selected, so selectedItem has to
        // choose the current one of the two.
        view.selectionModel()->setCurrentIndex(a, QItemSelectionModel::NoUpdate);
        QCOMPARE(tvx::gui::selectedItem(&view), a);
        tvx::gui::selectItems(&view, {}, false);
        QVERIFY(tvx::gui::allSelectedItems(&view).isEmpty());
        QVERIFY(!tvx::gui::selectedItem(&view).isValid());
    }

    void theRingFillsClockwiseFromOneOClock() {
        BurnCustomProgress view;
        view.resize(160, 160);
        QVERIFY(!view.testAttribute(Qt::WA_OpaquePaintEvent));
        // One segment for each full 8 percent, between 0 and 12: 7 gives none, 50 / 8 gives 6, 95
        // / 8 gives 11 and 96 fills the ring. 150 and -5 are held to the ends.
        const struct {
            int percentage;
            int filled;
        } cases[] = {{0, 0}, {7, 0}, {8, 1}, {50, 6}, {95, 11}, {96, 12}, {150, 12}, {-5, 0}};
        for (const auto& c : cases) {
            view.setPercentage(c.percentage);
            const QImage img = render(view);
            for (int k = 1; k <= 12; ++k) {
                const QRgb px = img.pixel(segmentCentre(view.size(), k));
                if (k <= c.filled)
                    QVERIFY2(near(px, 204, 204, 255),
                             qPrintable(QString("%1 %: segment %2").arg(c.percentage).arg(k)));
                else
                    QVERIFY2(near(px, 255, 255, 255),
                             qPrintable(QString("%1 %: segment %2").arg(c.percentage).arg(k)));
            }
            // The text is not held to a range as the ring is: it shows 150 % and -5 % as given.
            QCOMPARE(view.text(), QString("%1 %").arg(c.percentage));
        }
        // The preferences' fill colour, once the notification is posted.
        tvx::gui::setColorDefault(TVXFillColor, {0, 1, 0, 1});
        // The changed setting reaches the existing view through this notification. Pure green is
        // expected as 204, 255, 204, a fifth of the colour over white, since 255 × 0.8 = 204.
        tvx::NotificationCenter::defaultCenter().post("TVX_ColorDidChangeNotification");
        view.setPercentage(8);
        QVERIFY(near(render(view).pixel(segmentCentre(view.size(), 1)), 204, 255, 204));
    }

    void theRingAndTheTextAreCentred() {
        BurnCustomProgress view;
        // A view wider than it is high shows that the shorter side sets the radius and that the
        // ring is centred along the longer one.
        view.resize(100, 60);
        view.setPercentage(100);
        const QImage img = render(view);
        // Centre (50, 30), outer radius 30, inner radius 22.5.
        QVERIFY(near(img.pixel(50 + 26, 30), 204, 204, 255));
        // 26 lies within the band from 22.5 to 30, so the left and the top must be filled like the
        // right; 20 is in the hole and 32 outside the ring, both white.
        QVERIFY(near(img.pixel(50 - 26, 30), 204, 204, 255));
        QVERIFY(near(img.pixel(50, 30 - 26), 204, 204, 255));
        QVERIFY(near(img.pixel(50 + 20, 30), 255, 255, 255));
        QVERIFY(near(img.pixel(50 + 32, 30), 255, 255, 255));
        // The text's dark pixels lie in the centred text rectangle.
        const QRect text = view.textRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        QVERIFY(std::abs(view.textRect().center().x() - 50.0) < 0.01);
        QVERIFY(std::abs(view.textRect().center().y() - 30.0) < 0.01);
        int dark = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                // Below 100 in all three channels is text: the ring's 204 and the white ground are
                // far above it, and faint edges of the letters are passed over.
                if (qRed(px) < 100 && qGreen(px) < 100 && qBlue(px) < 100) {
                    ++dark;
                    QVERIFY2(text.contains(x, y), qPrintable(QString("dark pixel at %1,%2").arg(x).arg(y)));
                }
            }
        // Without this a view that drew no text at all would pass the loop above.
        QVERIFY(dark > 10);
    }
};

TVX_QTEST_MAIN(ComponentsTest)
#include "ComponentsTest.moc"
