// The icon a copy run from a build or unpacked folder shows: the renderings compiled into the
// program, the sizes of the installed theme.

#include "GuiTest.h"

#include "gui/ProgramIcon.h"

#include <QTest>

namespace vesk::test {

class ProgramIconTest : public QObject {
    Q_OBJECT

private slots:
    void everyThemeSizeIsBuiltIn();
};

void ProgramIconTest::everyThemeSizeIsBuiltIn() {
    const QIcon icon = BuiltInIcon();
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes.size(), 6);
    for (const int size : {16, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    // A drawing, not an empty square: its corners are transparent, its middle is not.
    const QImage image = icon.pixmap(64, 64).toImage();
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(32, 32)), 255);
    QVERIFY(!ProgramIcon().isNull());
}

VESK_GUI_TEST(ProgramIconTest);

} // namespace vesk::test

#include "ProgramIconTest.moc"
