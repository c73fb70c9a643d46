// How the program itself ends when it cannot open its window: a message and exit
// status 1, not the abort() Qt would end it with.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace {

struct NoWindowCase {
  const char* name;
  const char* display;  // nullptr: DISPLAY unset
  const char* expected_message;
};

TEST(Startup, WithoutAReachableDisplayTheProgramSaysSoAndExitsWithStatus1) {
  const NoWindowCase cases[] = {
      {"no display at all", nullptr, "veltrane: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are unset"},
      // A display number nothing listens on, as with a stale ssh forwarding.
      {"a display nobody serves", ":9876", "veltrane: the window could not be opened (DISPLAY=:9876, WAYLAND_DISPLAY=unset)"},
  };
  for (const NoWindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    if (c.display) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
    // The plugin a desktop would use, rather than the tests' offscreen one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELTRANE_WINDOW), QStringList());
    ASSERT_TRUE(program.waitForStarted(-1));
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(-1));

    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromLatin1(c.expected_message))) << errors.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
