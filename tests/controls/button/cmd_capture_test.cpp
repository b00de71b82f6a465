// SPDX-License-Identifier: GPL-3.0-or-later
// Cmd's hover tracking against a real X server (run under xvfb-run): the real
// pointer is moved over a shown button and away, so the pointer grab and the
// window at the cursor are the window system's own.
#include "controls/button/cmd.h"
#include "controls/button/pointer_news.h"
#include "event_log.h"

#include <QProcess>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace kadrelo;

class CmdCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leavingTheWindowReleasesTheCaptureThenThePollEnds();
    void fastLeaveInOneJump_data();
    void fastLeaveInOneJump();
    void coveredWhileHoveredLeavesByThePoll();
    void coveredByAnotherClientLeavesByThePoll();
    void restingPointerPausesThePollTillItMoves();

private:
    // The leave poll is on from the enter to the leave, though its timer
    // pauses while nothing happens.
    bool polling() const { return cmd->findChild<kadrelo::PointerNews*>()->watching(); }
    void hover();
    void releasesTheCaptureOnTheNextMove();

    std::unique_ptr<QWidget> host;
    Cmd* cmd = nullptr;
    std::unique_ptr<EventLog> log;
};

void CmdCaptureTest::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server (run under xvfb-run)");
}

void CmdCaptureTest::init() {
    // The pointer carries over between test functions: park it off our windows.
    QCursor::setPos(5, 5);
    host = std::make_unique<QWidget>();
    host->setGeometry(200, 200, 160, 100);
    cmd = new Cmd(host.get());
    cmd->setGeometry(40, 30, 49, 33);
    cmd->InitProperties();
    cmd->setBackColorHover(0xFF8080);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    log = std::make_unique<EventLog>(*cmd);
}

void CmdCaptureTest::cleanup() {
    log.reset();
    host.reset();
}

void CmdCaptureTest::hover() {
    QCursor::setPos(cmd->mapToGlobal(QPoint(4, 4)));
    QTRY_VERIFY(log->names().contains("MouseEnter"));
    QTRY_COMPARE(QWidget::mouseGrabber(), cmd);
    QVERIFY(polling());
    QCOMPARE(cmd->BackColorNormal(), 0xFF8080);
}

// Covered, the button still holds the capture; the pointer's next move comes
// to it through the capture, finds it off the button, and gives it up.
void CmdCaptureTest::releasesTheCaptureOnTheNextMove() {
    QCursor::setPos(cmd->mapToGlobal(QPoint(6, 6)));
    QTRY_VERIFY(log->names().contains("MouseOut"));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(log->names().count("MouseLeave"), 1);
}

void CmdCaptureTest::leavingTheWindowReleasesTheCaptureThenThePollEnds() {
    hover();
    log->entries.clear();

    // Far outside our window: only the grab brings this move to the button.
    QCursor::setPos(700, 500);
    QTRY_VERIFY(log->names().contains("MouseOut"));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QTRY_VERIFY(!polling());
    // The poll reads the cursor from the server and may see it gone before the
    // queued move arrives, so the two may come in either order; each comes once.
    QCOMPARE(log->names().count("MouseOut"), 1);
    QCOMPARE(log->names().count("MouseLeave"), 1);
    QCOMPARE(cmd->BackColorNormal(), 0xEFF1F2);
}

void CmdCaptureTest::coveredWhileHoveredLeavesByThePoll() {
    hover();
    log->entries.clear();

    QWidget cover;
    cover.setGeometry(QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));

    // The cursor did not move: no move reaches the button, only the poll sees it.
    QTRY_COMPARE(log->names(), QStringList{"MouseLeave"});
    QVERIFY(!polling());
    QCOMPARE(cmd->BackColorNormal(), 0xEFF1F2);
    releasesTheCaptureOnTheNextMove();
}

// One jump from the button straight to the destination, with no move in
// between: wherever it lands, the leave is reported once and the poll ends.
void CmdCaptureTest::fastLeaveInOneJump_data() {
    QTest::addColumn<QString>("destination");
    QTest::newRow("elsewhere in the same window") << QStringLiteral("host");
    QTest::newRow("onto another of our windows") << QStringLiteral("other");
    QTest::newRow("off all our windows") << QStringLiteral("outside");
}

void CmdCaptureTest::fastLeaveInOneJump() {
    QFETCH(QString, destination);
    QWidget other;
    other.setGeometry(500, 200, 100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    hover();
    log->entries.clear();

    const QPoint to = destination == QLatin1String("host")    ? host->mapToGlobal(QPoint(150, 90))
                      : destination == QLatin1String("other") ? other.mapToGlobal(QPoint(50, 50))
                                                              : QPoint(900, 700);
    QCursor::setPos(to);
    QTRY_VERIFY(!polling());
    QCOMPARE(log->names().count("MouseLeave"), 1);
    QCOMPARE(cmd->BackColorNormal(), 0xEFF1F2);
}

void CmdCaptureTest::coveredByAnotherClientLeavesByThePoll() {
    hover();
    log->entries.clear();

    // Another program's window: its opening reaches us only through the
    // window system.
    QProcess cover;
    const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
    cover.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--cover"), QString::number(area.x()), QString::number(area.y()),
                 QString::number(area.width()), QString::number(area.height())});
    QVERIFY(cover.waitForReadyRead(10000));
    QCOMPARE(cover.readLine().trimmed(), QByteArray("shown"));

    QTRY_COMPARE(log->names(), QStringList{"MouseLeave"});
    QVERIFY(!polling());
    QCOMPARE(cmd->BackColorNormal(), 0xEFF1F2);
    releasesTheCaptureOnTheNextMove();
    cover.closeWriteChannel();
    QVERIFY(cover.waitForFinished(10000));
}

void CmdCaptureTest::restingPointerPausesThePollTillItMoves() {
    QWidget busy;  // another of our windows, repainting all the while
    busy.setGeometry(500, 200, 100, 100);
    busy.show();
    QVERIFY(QTest::qWaitForWindowExposed(&busy));
    QTimer repaint;
    connect(&repaint, &QTimer::timeout, &busy, qOverload<>(&QWidget::update));
    repaint.start(2);
    hover();
    log->entries.clear();

    const auto* timer = cmd->findChild<QTimer*>(QStringLiteral("TimerMouse"));
    QTRY_VERIFY(!timer->isActive());
    QVERIFY(polling());
    QTest::qWait(50);
    QVERIFY(!timer->isActive());
    QVERIFY(log->entries.isEmpty());
    QCOMPARE(cmd->BackColorNormal(), 0xFF8080);

    // Off the button, the first news wakes the poll, which sees the leave.
    QCursor::setPos(busy.mapToGlobal(QPoint(50, 50)));
    QTRY_VERIFY(!polling());
    QCOMPARE(log->names().count("MouseLeave"), 1);
}

namespace {

// The child of coveredByAnotherClientLeavesByThePoll: a plain window over the
// given screen area, shown until its standard input closes.
int coverWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget cover(nullptr, Qt::FramelessWindowHint);
    cover.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    cover.show();
    if (!QTest::qWaitForWindowExposed(&cover)) return 1;
    std::printf("shown\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {}
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--cover") == 0) return coverWindow(argc, argv);
    QApplication app(argc, argv);
    CmdCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "cmd_capture_test.moc"
