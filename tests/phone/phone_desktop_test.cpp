// The room remote inside the desktop program: phone edits are undo steps of
// the window, the window's own edits reach the phones, the window shows and
// ends the connections.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/ribbon_texts.h"
#include "app/room_remote.h"
#include "pages/factories.h"
#include "pages/page_look.h"
#include "phone/phone_server.h"
#include "phone_client.h"
#include "protocol/words.h"
#include "shell_fixture.h"

namespace v36::test {
namespace {

class RoomRemoteTest : public ShellTest {
  protected:
    void startRemote(int language = kEnglish) {
        // The remote runs inside the full window, so phone edits go through the same edit path and
        // ribbon as the window's own.
        start({}, language, pageFactories());
        ASSERT_TRUE(waitIdleConnected());
        // The unit's volume limits as its settings say.
        store().settingsApplied.set(5, 99);
        store().settingsApplied.set(6, 99);
        // Port 0 lets the system choose a free port, which pair() reads back from server().port().
        ASSERT_TRUE(app_->roomRemote().start(QHostAddress(QHostAddress::LocalHost), 0));
    }
    phone::PhoneServer& server() { return app_->roomRemote().server(); }
    void pair(PhoneClient& phone) {
        ASSERT_TRUE(phone.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server().port()))));
        // The pair code is read from the server each time, so pairing still works after it
        // changes.
        phone.send(R"({"pair": ")" + server().pairCode().toStdString() + "\"}");
        // A message with "state" is taken as the end of pairing.
        ASSERT_TRUE(phone.waitMessage(R"("state")").has_value());
    }
    int musicSlider() { return ribbon().slider(kRibbonIds[kInputCategory].musicSlider)->value(); }
};

TEST_F(RoomRemoteTest, PhoneEditsAreUndoStepsOfTheWindow) {
    startRemote();
    PhoneClient phone;
    pair(phone);
    const int before = app_->edits().count();
    const int oldVolume = store().params.getInt(w::musicVolume);

    // A slider's drag: several messages, one step; the ribbon follows.
    for (int v : {30, 35})
        phone.send(R"({"set": "musicVolume", "value": )" + std::to_string(v) + "}");
    // The first two messages have no "end", so with this one they form a single drag.
    phone.send(R"({"set": "musicVolume", "value": 40, "end": true})");
    ASSERT_TRUE(phone.waitMessage(R"({"name":"musicVolume","value":40})").has_value());
    // Three messages but one more step: the drag closed as a single undo step.
    EXPECT_EQ(app_->edits().count(), before + 1);
    EXPECT_EQ(app_->edits().undoText().en, std::string("Music Vol"));
    // The ribbon is polled for up to three seconds instead of being read at once.
    EXPECT_TRUE(waitUntil([&] { return musicSlider() == 40; }, 3000));

    // A band's drag: one step, named as the EQ editor names it.
    for (int f : {120, 150})
        phone.send(R"({"band": {"eq": 0, "band": 2, "freq": )" + std::to_string(f) + "}}");
    phone.send(R"({"band": {"eq": 0, "band": 2, "freq": 180, "gain": 3}, "end": true})");
    // The phone hears the whole band back, the type, frequency and gain as the window holds them.
    ASSERT_TRUE(phone.waitMessage(R"("band":2,"type":1,"freq":180.0,"gain":3.0)").has_value());
    EXPECT_EQ(app_->edits().count(), before + 2);
    EXPECT_EQ(app_->edits().undoText().en, std::string("Music EQ Band 2"));

    // Undo in the window: the phone hears the old values.
    app_->edits().undo();
    // Band 2 is back at 40 Hz and 0 dB, the values it had before the drag.
    ASSERT_TRUE(phone.waitMessage(R"("band":2,"type":1,"freq":40.0,"gain":0.0)").has_value());
    app_->edits().undo();
    EXPECT_TRUE(
        phone.waitMessage(R"({"name":"musicVolume","value":)" + std::to_string(oldVolume) + "}")
            .has_value());
    EXPECT_TRUE(waitUntil([&] { return musicSlider() == oldVolume; }, 3000));
}

TEST_F(RoomRemoteTest, APhoneGoneMidDragLeavesItsLastValueAndEndsTheStep) {
    startRemote();
    PhoneClient phone;
    pair(phone);
    const int before = app_->edits().count();
    for (int v : {30, 35})
        phone.send(R"({"set": "musicVolume", "value": )" + std::to_string(v) + "}");
    ASSERT_TRUE(phone.waitMessage(R"({"name":"musicVolume","value":35})").has_value());
    // The socket is aborted after 35 with no "end", as a phone lost mid-drag.
    phone.socket().abort();
    ASSERT_TRUE(waitUntil([&] { return server().phoneCount() == 0; }, 3000));
    // The last value heard stays in the store; leaving it open does not roll it back.
    EXPECT_EQ(store().params.getInt(w::musicVolume), 35);
    EXPECT_TRUE(waitUntil([&] { return musicSlider() == 35; }, 3000));

    // The next phone's drag is a step of its own.
    PhoneClient next;
    pair(next);
    next.send(R"({"set": "musicVolume", "value": 50, "end": true})");
    ASSERT_TRUE(next.waitMessage(R"({"name":"musicVolume","value":50})").has_value());
    // The aborted drag and the new phone's drag are counted as two steps, not merged into one.
    EXPECT_EQ(app_->edits().count(), before + 2);
    app_->edits().undo();
    // Undoing the new phone's step returns to 35, the aborted drag's last value.
    EXPECT_EQ(store().params.getInt(w::musicVolume), 35);
}

TEST_F(RoomRemoteTest, WindowEditsReachEveryPhone) {
    startRemote();
    PhoneClient a;
    PhoneClient b;
    pair(a);
    pair(b);
    EXPECT_TRUE(waitUntil([&] { return server().phoneCount() == 2; }, 3000));
    EXPECT_EQ(app_->roomRemote().dialog()->phonesLabel()->text(),
              QStringLiteral("Phones connected: 2"));
    view().OnCommand(kRibbonIds[kInputCategory].micMute);
    // The value is read back after the command rather than assumed, so the check holds whichever
    // way the command sets micMute.
    const int muted = store().params.getInt(w::micMute);
    const std::string heard = R"({"name":"micMute","value":)" + std::to_string(muted) + "}";
    EXPECT_TRUE(a.waitMessage(heard).has_value());
    EXPECT_TRUE(b.waitMessage(heard).has_value());
}

// "New code" changes the code and keeps the phones; the full-control box
// decides whether a phone may switch a compressor off.
TEST_F(RoomRemoteTest, NewCodeKeepsThePhonesAndFullControlIsTheWindowsChoice) {
    startRemote();
    PhoneClient phone;
    pair(phone);
    CRoomRemoteDlg* dialog = app_->roomRemote().dialog();
    ASSERT_TRUE(dialog);
    const QString code = server().pairCode();
    dialog->newCodeButton()->click();
    EXPECT_NE(server().pairCode(), code);
    // The label's text is compared with its spaces removed.
    EXPECT_EQ(dialog->codeLabel()->text().remove(QLatin1Char(' ')), server().pairCode());
    // The one paired phone is still connected after the code changed.
    EXPECT_EQ(server().phoneCount(), 1);

    const std::string bypass = R"({"set": "outMain.compBypass", "value": 1})";
    // Full control starts off, so the bypass is refused with an error naming the word.
    EXPECT_FALSE(dialog->fullControlBox()->isChecked());
    phone.send(bypass);
    EXPECT_TRUE(phone.waitMessage("outMain.compBypass is not one of").has_value());
    dialog->fullControlBox()->click();
    EXPECT_TRUE(server().fullControl());
    phone.send(bypass);
    EXPECT_TRUE(phone.waitMessage(R"({"name":"outMain.compBypass","value":1})").has_value());
    // The phone's write reached the store, not only the reply.
    EXPECT_EQ(store().params.getInt(outMain.compBypass()), 1);
}

TEST_F(RoomRemoteTest, DisconnectEndsThePhonesAndChangesTheCode) {
    startRemote();
    PhoneClient phone;
    pair(phone);
    const QString code = server().pairCode();
    CRoomRemoteDlg* dialog = app_->roomRemote().dialog();
    ASSERT_TRUE(dialog);
    // The button is waited for, since it only becomes usable once the window knows of the phone.
    ASSERT_TRUE(waitUntil([&] { return dialog->disconnectButton()->isEnabled(); }, 3000));
    dialog->disconnectButton()->click();
    EXPECT_EQ(phone.waitClosed(), phone::kCloseDisconnected);
    EXPECT_NE(server().pairCode(), code);
    EXPECT_EQ(dialog->codeLabel()->text().remove(QLatin1Char(' ')), server().pairCode());
    EXPECT_TRUE(waitUntil([&] { return server().phoneCount() == 0; }, 3000));

    // Closing the window stops the remote: nothing listens any more.
    pair(phone);
    dialog->stopButton()->click();
    EXPECT_EQ(phone.waitClosed(), phone::kCloseStopped);
    EXPECT_FALSE(app_->roomRemote().running());
}

// The window's address box: the machine's addresses, every address at once
// and this computer alone. A choice moves the remote there (the phones pair
// again) and is kept for the next start.
TEST_F(RoomRemoteTest, TheAddressBoxMovesTheRemoteAndIsRemembered) {
    // This test starts the remote on every address instead of through startRemote.
    start({}, kEnglish, pageFactories());
    ASSERT_TRUE(waitIdleConnected());
    ASSERT_TRUE(app_->roomRemote().start(QHostAddress(QHostAddress::Any), 0));
    CRoomRemoteDlg* dialog = app_->roomRemote().dialog();
    ASSERT_TRUE(dialog);
    QComboBox* box = dialog->listenBox();
    EXPECT_EQ(box->currentText(), QStringLiteral("Every address (IPv4 and IPv6)"));
    const int local = box->findText(QStringLiteral("This computer only (127.0.0.1)"));
    ASSERT_GE(local, 0);
    // At least three entries: every address, this computer alone and one or more of the machine's
    // own addresses.
    EXPECT_GE(box->count(), 3);

    box->setCurrentIndex(local);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is
    // emitted by hand.
    emit box->activated(local);
    EXPECT_TRUE(app_->roomRemote().running());
    EXPECT_EQ(server().listenAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(server().addresses(),
              QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server().port())});
    EXPECT_EQ(dialog->addressLabel()->text(), server().addresses().join(QLatin1Char('\n')));
    EXPECT_EQ(app_->settings().value(QStringLiteral("RoomRemote/Listen")).toString(),
              QStringLiteral("127.0.0.1"));
    PhoneClient phone;
    pair(phone);

    // The next start listens there again; every address is kept as "any".
    EXPECT_EQ(app_->roomRemote().savedListenAddress(), QHostAddress(QHostAddress::LocalHost));
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(phone.waitClosed(), phone::kCloseStopped);
    EXPECT_EQ(app_->settings().value(QStringLiteral("RoomRemote/Listen")).toString(),
              QStringLiteral("any"));
    EXPECT_EQ(app_->roomRemote().savedListenAddress(), QHostAddress(QHostAddress::Any));
    EXPECT_EQ(box->currentIndex(), 0);
    // The remote started on every address is stopped so it does not outlast the test.
    app_->roomRemote().stop();
}

TEST_F(RoomRemoteTest, CommandInTheApplicationMenu) {
    start({}, kEnglish, pageFactories());
    QAction* item = ribbon().menuItem(id::kRoomRemote);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Room remote"));
    // The menu item exists before the remote has been started.
    EXPECT_FALSE(app_->roomRemote().running());
    view().switchLanguage();
    EXPECT_EQ(item->text(), QString::fromUtf8("遥控网页"));
}

TEST_F(RoomRemoteTest, WindowInBothLanguages) {
    startRemote(kChinese);
    // The directory is made first so the screenshots below can be saved into it.
    QDir().mkpath(QStringLiteral(V36_ARTEFACT_DIR));
    for (int language : {kChinese, kEnglish}) {
        // switchLanguage takes no target, so it is called only when the window shows the other
        // language.
        if (app_->languageIndex() != language) view().switchLanguage();
        CRoomRemoteDlg* dialog = app_->roomRemote().dialog();
        ASSERT_TRUE(dialog);
        dialog->adjustSize();
        // Layouts are settled after adjustSize so the layout check and screenshots see the final
        // geometry.
        settleLayouts();
        const QString name =
            QStringLiteral("room_remote_%1").arg(language == kEnglish ? "en" : "zh");
        expectLaidOutCleanly(dialog, name);
        EXPECT_TRUE(dialog->grab().save(QStringLiteral(V36_ARTEFACT_DIR "/%1.png").arg(name)));
        savePageAt2x(*dialog, name + QStringLiteral("_2x"));
        EXPECT_EQ(dialog->windowTitle(), language == kEnglish ? QStringLiteral("Room remote")
                                                              : QString::fromUtf8("遥控网页"));
        // The length is of the label's text as shown, before any spaces are removed.
        EXPECT_EQ(dialog->codeLabel()->text().size(), 7);
    }
}

}  // namespace
}  // namespace v36::test
