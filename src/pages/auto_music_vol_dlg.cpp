/*
 * Sets up the shared switch-and-level dialog for the music AGC. The level word holds a float,
 * shown in dB with one decimal. Slider positions and stored values convert through that word's
 * shown range, so the text for a position is worked out the same way as the text for a stored
 * value.
 */
#include "pages/auto_music_vol_dlg.h"

#include <algorithm>
#include <cmath>

#include "context/device_context.h"
#include "protocol/controls.h"
#include "protocol/words.h"

namespace v36 {

namespace {

QString dbText(double db) {
    return QString::asprintf("%.1fdB", db);
}

}  // namespace

CAutoMusicVolDlg::CAutoMusicVolDlg(CAppServices& app, QWidget* parent)
    : CSwitchLevelDlg(ToolDialog::MusicAgc, app, parent,
                      {w::musicAgcEnable, w::musicAgcLevel, QStringLiteral("-6.0dB")}) {
    setWindowTitle(pick(app.languageIndex(), "音乐AGC", "Music AGC"));
    finish();
}

int CAutoMusicVolDlg::positionFromStore() const {
    return shownPosition(
        w::musicAgcLevel,
        static_cast<double>(app_.device().store.params.getFloat(w::musicAgcLevel)));
}

QString CAutoMusicVolDlg::valueFromStore() const {
    return dbText(
        shownNumber(w::musicAgcLevel,
                    static_cast<double>(app_.device().store.params.getFloat(w::musicAgcLevel))));
}

QString CAutoMusicVolDlg::valueOfPosition(int p) const {
    return dbText(shownNumber(w::musicAgcLevel, storedOfPosition(w::musicAgcLevel, p)));
}

WordValue CAutoMusicVolDlg::levelOf(int p) const {
    // The level goes in the float half of the word value, and the integer half stays 0.
    return {0, static_cast<float>(storedOfPosition(w::musicAgcLevel, p))};
}

}  // namespace v36
