#include "config/appsettings.h"
#include "testservices.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quillon;
using quillon::test::TestApp;

TEST(Logs, FirstErrorCreatesTheFolderAndExactlyOneLine)
{
    TestApp app;
    ASSERT_FALSE(QDir(app.paths.logDir()).exists());
    app.logs.LogError(QStringLiteral("Ungültiger Vorgang"), 3021);
    EXPECT_TRUE(QDir(app.paths.logDir()).exists());
    EXPECT_EQ(app.readFile("Log/Error.txt"), QStringLiteral("2026-12-12 09:30:15 - 3021 - Ungültiger Vorgang\r\n").toUtf8());
    EXPECT_FALSE(app.logs.lastWriteFailed());
}

TEST(Logs, LinesAreAppendedNeverTruncated)
{
    TestApp app;
    app.logs.LogError("first", -1);
    app.clock.time = app.clock.time.addSecs(1);
    app.logs.LogError("second", -2147217900);
    EXPECT_EQ(app.readFile("Log/Error.txt"),
              "2026-12-12 09:30:15 - -1 - first\r\n2026-12-12 09:30:16 - -2147217900 - second\r\n");
}

TEST(Logs, DebugLineIsGluedToItsTimestampAndOnlyWrittenWhenEnabled)
{
    TestApp app;
    EXPECT_FALSE(app.logs.DebugEnabled());
    // Callers test the switch themselves, as the receive timer does.
    if (app.logs.DebugEnabled())
        app.logs.LogDebug("Fill Fields");
    EXPECT_FALSE(app.exists("Log/Debug.txt"));

    app.logs.EnableDebug();
    if (app.logs.DebugEnabled())
        app.logs.LogDebug("Fill Fields");
    EXPECT_EQ(app.readFile("Log/Debug.txt"), "2026-12-12 09:30:15Fill Fields\r\n");
}

TEST(Logs, MissingSettingsFileIsLoggedAndStopsTheCaller)
{
    TestApp app;
    app.ctx.texts.Messages[1] = "Failed.";
    app.ctx.texts.Messages[2] = "See the log.";
    QObject window;
    EXPECT_FALSE(ReloadSettings(app.ctx, &window));
    EXPECT_EQ(app.readFile("Log/Error.txt"), "2026-12-12 09:30:15 - -1 - Settings.ini is not available\r\n");
    ASSERT_EQ(app.status.calls.size(), 1);
    EXPECT_FALSE(app.status.calls[0].working);
    EXPECT_EQ(app.status.calls[0].window, &window);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(app.messages.boxes[0].text, "Failed.\r\nSee the log.");
    EXPECT_EQ(app.messages.boxes[0].title, "Quillon");
    EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::None);
}

TEST(Logs, AFailedWriteNeverThrowsIntoTheCaller)
{
    TestApp app;
    app.writeFile("Log", "a file where the folder should be");
    EXPECT_NO_THROW(app.logs.LogError("disk trouble", -1));
    EXPECT_TRUE(app.logs.lastWriteFailed());
    EXPECT_NO_THROW(app.logs.LogDebug("still fine"));
}
