// One value gives the same bytes from every front end: a page or the
// ribbon, v36ctl, a phone and the core edit, each on a virtual unit read
// first, send the same parameter and register reports.
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/ribbon_texts.h"
#include "controls/bmp_slider.h"
#include "controls/grid_list.h"
#include "page_fixture.h"
#include "pages/compressor_page.h"
#include "pages/delay_dlg.h"
#include "pages/dialog_music.h"
#include "pages/dialog_output.h"
#include "pages/eq_editor.h"
#include "pages/switch_level_dlg.h"
#include "phone/phone_hub.h"
#include "protocol/eq_access.h"
#include "protocol/report.h"
#include "protocol/word_table.h"
#include "protocol/words.h"

namespace v36::test {
namespace {

// The reports an edit makes: parameter writes and register writes.
std::vector<Report> editReports(const std::vector<Report>& reports) {
    // Order is kept and only reports whose byte 1 is the set-parameter or write-registers command
    // survive, so a query sent to flush the link, or any read traffic, never enters a comparison.
    std::vector<Report> out;
    for (const Report& r : reports)
        if (r[1] == cmd::kSetParam || r[1] == cmd::kWriteRegisters) out.push_back(r);
    return out;
}

// A context on a virtual unit of its own, read as the front ends read it.
struct ReadUnit {
    ReadUnit() {
        VirtualUnitConfig config;
        // Short link latency and 1 ms sync pauses keep building a fresh unit for each front end
        // quick, since every case builds three of them.
        config.latency = std::chrono::microseconds(100);
        unit = &ctx.useVirtualUnit(config);
        EXPECT_TRUE(ctx.openLink().ok());
        SyncTimings t;
        t.pullStart = t.afterRead = t.beforeDone = t.afterDone = std::chrono::milliseconds(1);
        sync.setTimings(t);
        // The context is read from its own unit before any edit, as the window's unit was, so an
        // edit built from this store starts from the same values.
        sync.syncFromUnit();
        ctx.writer.waitIdle();
        // Clearing after the read leaves in received() only what the edit itself sends.
        unit->clearTraffic();
    }
    // Call after the edit has been handed to the context; the writer is drained first so no report
    // of the edit is still queued.
    std::vector<Report> sent() {
        ctx.writer.waitIdle();
        // The last report's answer is in once a query has been answered.
        ctx.senders.sendCommand({cmd::kQueryMode, -1});
        // The query sent above is itself dropped here by editReports.
        return editReports(unit->received());
    }
    DeviceContext ctx;
    // Points at the unit the context handed back by reference; nothing here deletes it.
    VirtualUnit* unit = nullptr;
    // Declared after ctx: members are built in declaration order, so sync is given ctx's store,
    // link and dispatcher only once ctx exists.
    SyncWorker sync{ctx.store, ctx.link, ctx.dispatcher};
};

// The edit is built from the fresh unit's store, not from the window's, so only the core edit path
// sits between the value and the bytes.
std::vector<Report> viaCore(const std::function<Edit(const ParamStore&)>& edit) {
    ReadUnit u;
    u.ctx.editor.apply(edit(u.ctx.store));
    return u.sent();
}

std::vector<Report> viaPhone(const std::string& message) {
    ReadUnit u;
    // The attached check asks this unit's own context; the int-taking callback always returns an
    // empty string.
    phone::DirectEditor editor(
        u.ctx.editor, [&u] { return u.ctx.unitAttached(); }, [](int) { return std::string(); });
    // Full control: the rows hold words beyond the phone page's own, and
    // what a phone may set by default is tested with the phones.
    phone::PhoneHub::Options options;
    options.fullControl = true;
    // The code given to the hub here is the same string the pair message below carries.
    phone::PhoneHub hub(u.ctx.store, editor, "123456", options);
    phone::Outbox out;
    // The id names this one connection in both receive calls; the replies gathered in out are not
    // checked.
    const int id = hub.open("192.0.2.1", out);
    hub.receive(id, R"({"pair": "123456"})", out);
    hub.receive(id, message, out);
    return u.sent();
}

std::vector<Report> viaCli(const QStringList& args) {
    QProcess p;
    // The --trace switch makes v36ctl write its traffic to stderr, which is parsed below;
    // --simulate runs it without a real unit.
    p.start(QStringLiteral(V36CTL_PATH),
            QStringList{QStringLiteral("--simulate"), QStringLiteral("--trace")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    // Google Test evaluates the streamed message only when the check fails, so on success stderr
    // is still unread for the parse below.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::vector<Report> out;
    for (const QByteArray& line : p.readAllStandardError().split('\n')) {
        if (!line.startsWith("TX ")) continue;
        // The text after "TX " is taken as hex bytes split on single spaces.
        const QList<QByteArray> hex = line.mid(3).split(' ');
        Report r{};
        // Extra bytes past the report's size are dropped and missing ones stay zero from Report
        // r{}; for "TX 01 0A ff" bytes 0 to 2 are 0x01, 0x0A and 0xFF and the rest 0. A token that
        // is not hex becomes 0, as QByteArray::toUInt gives on failure.
        for (qsizetype i = 0; i < hex.size() && i < static_cast<qsizetype>(r.size()); ++i)
            r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hex[i].toUInt(nullptr, 16));
        out.push_back(r);
    }
    return editReports(out);
}

// One parameter written by five front ends; the window's reports are the reference the other three
// are compared with.
struct Case {
    const char* name;   // the word (or "eq")
    QStringList cli;    // v36ctl's arguments after --simulate --trace
    std::string phone;  // the phone's message
    // Builds the edit from a freshly read store, as viaCore passes it.
    std::function<Edit(const ParamStore&)> core;
    // Drives the window: the page or ribbon control a user moves.
    std::function<void(PageTest&)> page;
};

Edit word(const ParamStore& store, const char* name, double value) {
    // The name must be one findWord knows, since its result is dereferenced without a check.
    return wordEdit(store, *findWord(name), value);
}

class SameBytesTest : public PageTest {
  protected:
    void open(PageKind kind, int channel) {
        app_->ShowPage(kind, channel);
        // Settling lets the page become current before page<>() asks for it.
        settle();
    }
    template <class Page>
    Page* page() {
        // qobject_cast gives null when the current page is of another type.
        return qobject_cast<Page*>(view().currentPage());
    }
    // Types `text` into the gain cell of the music EQ's band `row` (0-based)
    // and presses Return, as a user edits the grid.
    void typeMusicGain(int row, const QString& text) {
        open(PageKind::Music, 0);
        auto* music = page<CDialogMusic>();
        music->selectInput(kEqMusic);
        CGridListCtrl* grid = music->eqEditor()->grid();
        // The rest of the helper needs an open cell editor, so a refused edit ends it here.
        ASSERT_TRUE(grid->beginEdit(row, CEqEditor::kGainColumn));
        for (auto* edit : grid->viewport()->findChildren<QLineEdit*>()) {
            // Only a visible editor in the grid's viewport is typed into, so a hidden one left by
            // the grid gets no keys.
            if (!edit->isVisible()) continue;
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
};

TEST_F(SameBytesTest, EveryFrontEndSendsTheSameReports) {
    start({}, kEnglish, pageFactories());
    ASSERT_TRUE(waitIdleConnected());
    // Each page action reaches the fixture's protected members through self; none uses its
    // PageTest& argument.
    auto self = this;
    const Case cases[] = {
        {"micVolume",
         {"set", "micVolume", "55"},
         R"({"set": "micVolume", "value": 55})",
         [](const ParamStore& s) { return word(s, "micVolume", 55); },
         [self](PageTest&) { self->ribbon().slider(kRibbonIds[0].micSlider)->setValue(55); }},
        {"outSub.level[3]",
         {"set", "outSub.level[3]", "150"},
         R"({"set": "outSub.level[3]", "value": 150})",
         [](const ParamStore& s) { return word(s, "outSub.level[3]", 150); },
         [self](PageTest&) {
             self->open(PageKind::Output, 2);
             CXBmpSlider* slider = self->page<CDialogOutput>()->levelSlider(3);
             // Position and signal are both given, as a drag would; position 50 must give the same
             // reports as outSub.level[3] set to 150 on the other paths.
             slider->setPosition(50);
             emit slider->sliderChanged(slider->controlId(), 50);
         }},
        {"outMain.compRatio",
         {"set", "outMain.compRatio", "4"},
         R"({"set": "outMain.compRatio", "value": 4})",
         [](const ParamStore& s) { return word(s, "outMain.compRatio", 4); },
         [self](PageTest&) {
             self->open(PageKind::Compressor, 0);
             CXBmpSlider* s = self->page<CCompDlg>()->slider(0, CCompDlg::Ratio);
             // Position 40 is compared with a ratio of 4 from the other front ends.
             s->setPosition(40);
             emit s->sliderChanged(s->controlId(), 40);
         }},
        {"outCenter.delayMs",
         {"set", "outCenter.delayMs[0]", "12.3"},
         R"({"set": "outCenter.delayMs[0]", "value": 12.3})",
         [](const ParamStore& s) { return word(s, "outCenter.delayMs[0]", 12.3); },
         [self](PageTest&) {
             self->open(PageKind::Delay, 0);
             // Box 2 of the delay page is compared with outCenter.delayMs[0], and Return commits
             // the typed value.
             QLineEdit* box = self->page<CDelayDlg>()->delayBox(2);
             box->setText(QStringLiteral("12.3"));
             QTest::keyClick(box, Qt::Key_Return);
         }},
        {"outRear.delayFilterMode[1]",
         {"set", "outRear.delayFilterMode[1]", "1"},
         R"({"set": "outRear.delayFilterMode[1]", "value": 1})",
         [](const ParamStore& s) { return word(s, "outRear.delayFilterMode[1]", 1); },
         [self](PageTest&) {
             self->open(PageKind::Delay, 0);
             // Radio 5 is compared with outRear.delayFilterMode[1] set to 1.
             self->page<CDelayDlg>()->channelRadio(5)->click();
         }},
        {"echoATime (predelay)",
         {"set", "echoATime[0]", "12"},
         R"({"set": "echoATime[0]", "value": 12})",
         [](const ParamStore& s) { return word(s, "echoATime[0]", 12); },
         [self](PageTest&) {
             self->open(PageKind::Music, 0);
             auto* music = self->page<CDialogMusic>();
             music->selectInput(kEqMicA);
             music->selectRow(4);
             // The row value 24 here is compared with echoATime[0] set to 12 elsewhere.
             music->applyRowValue(24);
         }},
        {"reverbAParam18 (reverb time)",
         {"set", "reverbAParam18", "37"},
         R"({"set": "reverbAParam18", "value": 37})",
         [](const ParamStore& s) { return word(s, "reverbAParam18", 37); },
         [self](PageTest&) {
             self->open(PageKind::Music, 0);
             auto* music = self->page<CDialogMusic>();
             music->selectInput(kEqMicA);
             music->selectRow(2);
             // Row 2 with 37 is compared with reverbAParam18 at 37.
             music->applyRowValue(37);
         }},
        {"micAFreq (shift)",
         {"set", "micAFreq", "3"},
         R"({"set": "micAFreq", "value": 3})",
         [](const ParamStore& s) { return word(s, "micAFreq", 3); },
         [self](PageTest&) {
             self->open(PageKind::Music, 0);
             auto* music = self->page<CDialogMusic>();
             music->selectInput(kEqMicA);
             music->selectRow(8);
             // Row 8 with 3 is compared with micAFreq at 3.
             music->applyRowValue(3);
         }},
        {"musicAgcLevel",
         {"set", "musicAgcLevel", "-9.5"},
         R"({"set": "musicAgcLevel", "value": -9.5})",
         [](const ParamStore& s) { return word(s, "musicAgcLevel", -9.5); },
         [self](PageTest&) {
             auto* dialog =
                 qobject_cast<CSwitchLevelDlg*>(self->app_->showToolDialog(ToolDialog::MusicAgc));
             // Position -95 is compared with musicAgcLevel at -9.5.
             dialog->slider()->setPosition(-95);
             emit dialog->slider()->sliderChanged(dialog->slider()->controlId(), -95);
             // The dialog is closed so it does not linger into the next case.
             dialog->close();
         }},
        {"music EQ band 5",
         {"eq", "set", "0", "5", "--gain", "-4.5"},
         R"({"band": {"eq": 0, "band": 5, "gain": -4.5}})",
         [](const ParamStore& s) {
             EqGraphModel graph;
             // The graph starts from the unit's music EQ as read, so only band index 4 differs
             // from it.
             loadEqFromStore(s, graph, kEqMusic);
             graph.setGain(4, -4.5f);
             // Index 4 is the band the CLI and the phone call 5, and row 4 of the grid.
             return bandEdit(kEqMusic, graph.bands(), 4);
         },
         [self](PageTest&) { self->typeMusicGain(4, QStringLiteral("-4.5")); }},
        // The unit keeps gains in tenths: 3.14 dB is 3.1 dB from every front end.
        {"music EQ band 5 rounded",
         {"eq", "set", "0", "5", "--gain", "3.14"},
         R"({"band": {"eq": 0, "band": 5, "gain": 3.14}})",
         [](const ParamStore& s) {
             EqGraphModel graph;
             loadEqFromStore(s, graph, kEqMusic);
             // The core path is given the already rounded 3.1, so the window, CLI and phone must
             // each do their own rounding of 3.14 for the reports to match.
             graph.setGain(4, 3.1f);
             return bandEdit(kEqMusic, graph.bands(), 4);
         },
         [self](PageTest&) { self->typeMusicGain(4, QStringLiteral("3.14")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window: the control a user moves, on the unit it read.
        unit().clearTraffic();
        c.page(*this);
        const std::vector<Report> window = editReports(received());
        // The assertion ends the whole test, so a page action that sent nothing is never taken as
        // a match for other empty lists.
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(viaCore(c.core), window);
        EXPECT_EQ(viaPhone(c.phone), window);
        EXPECT_EQ(viaCli(c.cli), window);
        // The next case starts from the unit's own state again.
        app_->edits().undo();
        // Settling lets the undo's reports go out before the next case clears the traffic.
        settle();
    }
}

}  // namespace
}  // namespace v36::test
