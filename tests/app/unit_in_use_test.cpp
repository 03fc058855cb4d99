// A unit that another program has open, seen from the window: the holder
// is named in the window's language, and Retry opens the unit once free.
#include "app/connection_controller.h"
#include "context/device_context.h"
#include "link/fake_device.h"
#include "shell_fixture.h"

namespace v36::test {
namespace {

// A unit held by another program until `failure` says otherwise.
class HeldBackend : public FakeBackend {
  public:
    using FakeBackend::openDevice;
    DeviceOpenResult openDevice(DebugTrace& trace) override {
        DeviceOpenResult result = FakeBackend::openDevice(trace);
        if (failure == OpenError::InUse) {
            result.path = path;
            result.holder = {4242, "v36ctl"};
            result.message = unitInUseMessage(result.holder);
        }
        return result;
    }
};

class UnitInUseTest : public ShellTest {
  protected:
    // The window without its virtual unit, on `held_` instead.
    void moveToHeldUnit() {
        ASSERT_TRUE(waitIdleConnected());
        app_->connection().removal(app_->device().link.devicePath());
        app_->device().useBackend(held_);
        held_.failure = OpenError::InUse;
        held_.answerEachWrite = true;
        boxes_.clear();
    }
    void TearDown() override { stop(); }  // before held_ goes

    HeldBackend held_;
};

TEST_F(UnitInUseTest, TheHolderIsNamedAndRetryOpensTheUnitOnceFree) {
    start();
    moveToHeldUnit();
    // The other program lets go while the box is up.
    app_->setMessageBoxHandler([this](const MessageBoxRequest& request) {
        boxes_.push_back(request);
        if (boxes_.size() > 1) return QMessageBox::Cancel;
        held_.failure = OpenError::None;
        return QMessageBox::Retry;
    });
    app_->connection().arrival(held_.path);
    ASSERT_EQ(boxes_.size(), 1u);  // one box, though the arrival tries twice
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("The unit is in use by another program (PID 4242, v36ctl).\n"
                             "Close the unit in the other program, then choose Retry."));
    EXPECT_FALSE(app_->isConnected());
    ASSERT_TRUE(waitUntil([this] { return app_->isConnected(); }));
    EXPECT_EQ(held_.opens.load(), 3);
}

TEST_F(UnitInUseTest, InChineseAndCancelledTheWindowStaysWithoutAUnit) {
    start({}, kChinese);
    moveToHeldUnit();
    answer_ = QMessageBox::Cancel;
    app_->connection().arrival(held_.path);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(
        boxes_[0].text.startsWith(QString::fromUtf8("设备正被另一个程序使用 (PID 4242, v36ctl)。")))
        << boxes_[0].text.toStdString();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(app_->isConnected());
    EXPECT_EQ(held_.opens.load(), 2);

    // Asked again (another arrival): Retry with the unit still held asks
    // again rather than giving up silently.
    int inUseBoxes = 0;
    app_->setMessageBoxHandler([&](const MessageBoxRequest& request) {
        if (!request.text.contains(QString::fromUtf8("设备正被另一个程序使用")))
            return QMessageBox::Cancel;
        if (++inUseBoxes == 3) held_.failure = OpenError::None;
        return QMessageBox::Retry;
    });
    app_->connection().arrival(held_.path);
    ASSERT_TRUE(waitUntil([this] { return app_->isConnected(); }));
    EXPECT_EQ(inUseBoxes, 3);
}

}  // namespace
}  // namespace v36::test
