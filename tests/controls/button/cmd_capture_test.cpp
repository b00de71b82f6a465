// Cmd's hover tracking against a real X server (run under xvfb-run): the real
// pointer is moved over a shown button and away, so the pointer grab and the
// window at the cursor are the window system's own.
#include "cmd.h"
#include "event_log.h"

#include <QtTest>

#include <memory>

using namespace kadrelo;

class CmdCaptureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leavingTheWindowReleasesTheCaptureThenThePollEnds();
    void coveredWhileHoveredLeavesByThePoll();

private:
    bool polling() const { return cmd->findChild<QTimer *>(QStringLiteral("TimerMouse"))->isActive(); }
    void hover();

    std::unique_ptr<QWidget> host;
    Cmd *cmd = nullptr;
    std::unique_ptr<EventLog> log;
};

void CmdCaptureTest::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run)");
}

void CmdCaptureTest::init()
{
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

void CmdCaptureTest::cleanup()
{
    log.reset();
    host.reset();
}

void CmdCaptureTest::hover()
{
    QCursor::setPos(cmd->mapToGlobal(QPoint(4, 4)));
    QTRY_VERIFY(log->names().contains("MouseEnter"));
    QTRY_COMPARE(QWidget::mouseGrabber(), cmd);
    QVERIFY(polling());
    QCOMPARE(cmd->BackColorNormal(), 0xFF8080);
}

void CmdCaptureTest::leavingTheWindowReleasesTheCaptureThenThePollEnds()
{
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

void CmdCaptureTest::coveredWhileHoveredLeavesByThePoll()
{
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
}

QTEST_MAIN(CmdCaptureTest)
#include "cmd_capture_test.moc"
