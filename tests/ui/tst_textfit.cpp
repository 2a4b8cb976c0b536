// Every text of the window whole, at the display scaling this run is given (QT_SCALE_FACTOR: ctest
// runs the test at 1, 1.25, 1.5 and 2): for each label, button and check box, the text as the font
// lays it out, its glyphs' ink included, lies within the rectangle the widget draws it in, and no
// text runs into the control beside it.
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>

#include "fakeservices.h"
#include "rotatedlabel.h"
#include "startupwork.h"

using namespace Qt::StringLiterals;

namespace {

// The settings as a user has them: every edit with its usual text.
const QByteArray settings = "[Remote]\r\nIP=192.168.1.202\r\nPort=4711\r\n"
                            "[Battery]\r\nPrefix=Batt_Tablet_EG\r\nIntervall=60\r\naktiv=0\r\n"
                            "[Empfang]\r\nPort=4712\r\nMonON=Tablet_ON\r\nMonOFF=Tablet_OFF\r\n"
                            "MonSTBY=Tablet_STBY\r\naktiv=0\r\n[APP]\r\nminimize=0\r\n";

// The rectangle a text needs, in the widget's own (logical) pixels: from the pen's start to the end
// of its advance, widened where a glyph's ink reaches beyond either, and one line high.
QRectF textExtent(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.boundingRect(text);
    const qreal left = std::min<qreal>(0, ink.left());
    const qreal right = std::max(metrics.horizontalAdvance(text), ink.right());
    return {left, 0, right - left, metrics.height()};
}

struct Placed
{
    QWidget* widget;
    QString text;
    QRect room;    // where the widget draws its text, in its own coordinates
    bool turned;   // drawn from bottom to top: the room's height is the text's length
    QRectF needed; // what the text needs in the widget's font, measured as the window was made
};

Placed place(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return {w, label->text(), label->contentsRect(), dynamic_cast<RotatedLabel*>(w) != nullptr,
                textExtent(w->font(), label->text())};
    auto* button = qobject_cast<QAbstractButton*>(w);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        return {w, button->text(), w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w),
                false, textExtent(w->font(), button->text())};
    }
    option.iconSize = button->iconSize();
    return {w, button->text(), w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w), false,
            textExtent(w->font(), button->text())};
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textsFitTheirRectangles_data();
    void textsFitTheirRectangles();
    void textsKeepClearOfTheirNeighbours_data();
    void textsKeepClearOfTheirNeighbours();

private:
    void addWindow(const char* hinting, QFont::HintingPreference preference);

    // Twice: with the glyphs hinted as this system's font configuration says, and fully hinted,
    // as Qt's FreeType engine draws them in the Windows edition (whole-pixel advances, which make
    // texts a little wider).
    WindowFixture m_fixtures[2];
    int m_windows = 0;
    QList<std::pair<const char*, Placed>> m_texts;
};

void TestTextFit::initTestCase()
{
    registerWineTahoma(); // the window's face, where the system has it only from Wine
    addWindow("system hinting", QFont::PreferDefaultHinting);
    addWindow("full hinting", QFont::PreferFullHinting);
}

void TestTextFit::addWindow(const char* hinting, QFont::HintingPreference preference)
{
    QFont font = QApplication::font();
    font.setHintingPreference(preference);
    QApplication::setFont(font); // the window's fonts take their hinting from the application's
    WindowFixture& fixture = m_fixtures[m_windows++];
    fixture.writeIni(settings);
    fixture.power.record = {128, 100}; // the longest charge, and the longest state: no battery
    MainWindow& window = fixture.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50); // the battery refresh has filled its labels
    qInfo("display scaling %g, face %s, %s", window.devicePixelRatioF(),
          qPrintable(QFontInfo(window.font()).family()), hinting);
    QStringList names;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const bool hasText =
            (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty()) ||
            (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractButton*>(w)->text().isEmpty());
        if (hasText && w->isVisible()) {
            m_texts.append({hinting, place(w)});
            names.append(w->objectName());
        }
    }
    // Every label, button and check box with a caption, the battery's two labels included.
    QVERIFY2(names.size() == 17, qPrintable(names.join(u' ')));
}

void TestTextFit::textsFitTheirRectangles_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_texts.size(); ++i)
        QTest::addRow("%s, %s", m_texts[i].first, qPrintable(m_texts[i].second.widget->objectName())) << i;
}

void TestTextFit::textsFitTheirRectangles()
{
    QFETCH(int, index);
    const Placed& placed = m_texts[index].second;
    const QRectF& needed = placed.needed;
    const QSizeF room = placed.turned ? placed.room.size().transposed() : QSizeF(placed.room.size());
    if (needed.width() > room.width() || needed.height() > room.height())
        QFAIL(qPrintable(u"\"%1\" needs %2 x %3 pixels and has %4 x %5"_s.arg(placed.text)
                             .arg(needed.width())
                             .arg(needed.height())
                             .arg(room.width())
                             .arg(room.height())));
}

void TestTextFit::textsKeepClearOfTheirNeighbours_data()
{
    textsFitTheirRectangles_data();
}

void TestTextFit::textsKeepClearOfTheirNeighbours()
{
    // A label ends before the control beside it, at least as far from it as the design has it (2 pixels
    // for "Intervall:"); no two controls with a text overlap.
    QFETCH(int, index);
    const Placed& placed = m_texts[index].second;
    const QRect own = placed.widget->geometry();
    const QRect clear = qobject_cast<QLabel*>(placed.widget) ? own.adjusted(0, 0, 2, 0) : own;
    for (QWidget* other : placed.widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool control = qobject_cast<QLabel*>(other) || qobject_cast<QAbstractButton*>(other) ||
                             qobject_cast<QLineEdit*>(other) || qobject_cast<QAbstractItemView*>(other);
        if (other == placed.widget || !other->isVisible() || !control)
            continue;
        if (clear.intersects(other->geometry()))
            QFAIL(qPrintable(u"\"%1\" (%2) runs into %3 (%4)"_s.arg(placed.text, QDebug::toString(own),
                                                                    other->objectName(),
                                                                    QDebug::toString(other->geometry()))));
    }
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
