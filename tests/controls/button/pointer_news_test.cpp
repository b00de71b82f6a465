// SPDX-License-Identifier: GPL-3.0-or-later
// What counts as news for the hover's leave poll: what may move the window
// under the pointer does, the busy traffic of an amplifying window does not.
#include "controls/button/pointer_news.h"

#include <QtTest>

using namespace kadrelo;

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to supply the rows of the test it is named after.
class PointerNewsTest : public QObject {
    Q_OBJECT

private slots:
    void firstLookIsAlwaysNews();
    void arrivalIsToldOnceUntilTaken();
    void eventsOfTheWindows_data();
    void eventsOfTheWindows();
    void realChangesOfOurWindows();
};

void PointerNewsTest::firstLookIsAlwaysNews() {
    PointerNews news(nullptr);
    QVERIFY(news.take());  // unwatched, every look is needed
    // Starting leaves one piece of news waiting: the first take() gets it, and the second finds
    // nothing because no event came between them.
    news.start();
    QVERIFY(news.take());
    QVERIFY(!news.take());
    // Once stopped, the watch can no longer tell whether anything changed, so take() must answer
    // yes again.
    news.stop();
    QVERIFY(news.take());
}

void PointerNewsTest::arrivalIsToldOnceUntilTaken() {
    int arrivals = 0;
    // The callback counts changes from no news to news, not events.
    PointerNews news(nullptr, [&arrivals] { ++arrivals; });
    news.start();
    // Takes the news that start() left waiting, so that the first move below is a fresh arrival.
    QVERIFY(news.take());
    // A plain QObject unrelated to any window will do as receiver, since the watch sees events
    // sent anywhere in the application.
    QObject anyObject;
    QEvent move(QEvent::MouseMove);
    QCoreApplication::sendEvent(&anyObject, &move);
    QCoreApplication::sendEvent(&anyObject, &move);
    QCOMPARE(arrivals, 1);
    // Taking the news arms the callback again, which is why the next move raises the count to 2.
    QVERIFY(news.take());
    QCoreApplication::sendEvent(&anyObject, &move);
    QCOMPARE(arrivals, 2);
    news.stop();
    QCoreApplication::sendEvent(&anyObject, &move);
    QCOMPARE(arrivals, 2);
}

void PointerNewsTest::eventsOfTheWindows_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("news");
    QTest::newRow("pointer motion") << int(QEvent::MouseMove) << true;
    QTest::newRow("pointer entered") << int(QEvent::Enter) << true;
    QTest::newRow("pointer left (another window opened over ours)") << int(QEvent::Leave) << true;
    QTest::newRow("window shown") << int(QEvent::Show) << true;
    QTest::newRow("window hidden") << int(QEvent::Hide) << true;
    QTest::newRow("window moved") << int(QEvent::Move) << true;
    QTest::newRow("restacked") << int(QEvent::ZOrderChange) << true;
    QTest::newRow("paint") << int(QEvent::Paint) << false;
    QTest::newRow("update request") << int(QEvent::UpdateRequest) << false;
    QTest::newRow("timer") << int(QEvent::Timer) << false;
    QTest::newRow("key press") << int(QEvent::KeyPress) << false;
}

void PointerNewsTest::eventsOfTheWindows() {
    QFETCH(int, type);
    QFETCH(bool, news);
    QObject anyObject;
    PointerNews watch(nullptr);
    watch.start();
    QVERIFY(watch.take());
    // The row carries the type as an int, so it is cast back here. A bare QEvent has no details,
    // so the type alone decides.
    QEvent event(static_cast<QEvent::Type>(type));
    QCoreApplication::sendEvent(&anyObject, &event);
    QCOMPARE(watch.take(), news);
}

void PointerNewsTest::realChangesOfOurWindows() {
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    // Waits until the window is on screen, so that the events of its opening come before the watch
    // starts and cannot pass for news.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PointerNews watch(&window);
    watch.start();
    QVERIFY(watch.take());

    // The busy traffic of a shown, repainting window.
    for (int i = 0; i < 5; ++i) {
        // update() only asks for a repaint; the wait runs the event loop so that the paint really
        // happens.
        window.update();
        QTest::qWait(10);
    }
    QVERIFY(!watch.take());

    auto* child = new QWidget(&window);
    child->setGeometry(10, 10, 20, 20);
    child->show();
    QVERIFY(watch.take());
    // The check above took the earlier news, so what is found next has arrived since.
    child->move(40, 10);
    QCoreApplication::processEvents();
    QVERIFY(watch.take());
}

// Supplies the application object that both sendEvent() and QWidget need.
QTEST_MAIN(PointerNewsTest)
#include "pointer_news_test.moc"
