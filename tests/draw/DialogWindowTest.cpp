// The dialog window on SDL's dummy video driver: it draws the control model and answers the mouse and
// the keyboard as SDL delivers them.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "audio/AudioStartup.h"
#include "dsp/DspGlobals.h"
#include "platform/DialogWindow.h"
#include "platform/MessageBox.h"

namespace {

// SDL_PushEvent takes a pointer to a non-const event and copies it into the queue, so a local copy
// is enough.
void Push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

// Queues a press and a release at the same point, the pair that makes a click. The window id
// addresses the events to the open dialog, so it must be called while one is shown.
void PushClick(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = DialogWindowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    Push(e);
    e.type = SDL_MOUSEBUTTONUP;
    Push(e);
}

void PushKey(SDL_Keycode key) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = DialogWindowId();
    e.key.keysym.sym = key;
    Push(e);
}

// The centre of a control, in pixels.
SDL_Point Centre(DialogState* d, int id) {
    const DialogControl* c = d->Find(id);
    EXPECT_NE(c, nullptr);
    if (!c) return {0, 0};
    // Across it is the middle, converted from dialog units. Down it is a fixed 8 pixels below the
    // top edge and not half the height.
    return {DialogUnitsToPixelsX(c->x + c->cx / 2), DialogUnitsToPixelsY(c->y) + 8};
}

class DialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the window is installed, since SDL reads it when its video part
        // starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(InstallDialogWindow(), 1) << "SDL's dummy video or its fonts did not start";
    }
    void TearDown() override {
        // The hook is global; removing it keeps one test's steps out of the next test's dialog.
        SetDialogWindowFrameHook(nullptr);
        SetDialogRunner(nullptr);
    }
};

TEST_F(DialogWindowTest, AboutDrawsItsTextsAndClosesFromOk) {
    SetDialogWindowFrameHook([](DialogState* d, int frame) {
        if (frame == 0) {
            // Pixels are looked at once, on the first frame; the click on OK is queued right
            // after.
            int w = 0, h = 0;
            std::vector<uint32_t> pixels = DialogWindowPixels(&w, &h);
            EXPECT_EQ(w, DialogUnitsToPixelsX(207));
            EXPECT_EQ(h, DialogUnitsToPixelsY(186));
            // The version line is dark text on the light face.
            int dark = 0;
            // Counts dark pixels in a strip where the version line is drawn, judging by the lowest
            // colour byte alone.
            for (int y = 8; y < 20; ++y)
                for (int x = 15; x < 200; ++x) dark += (pixels[static_cast<size_t>(y) * w + x] & 0xFF) < 80;
            EXPECT_GT(dark, 40) << "no text where the version line is";
            const SDL_Point ok = Centre(d, IDOK);
            PushClick(ok.x, ok.y);
        }
        // Esc ends the dialog with another result than IDOK, so a lost click fails the test
        // instead of hanging it.
        if (frame > 20) PushKey(SDLK_ESCAPE);  // the click was lost: end the test anyway
    });
    EXPECT_EQ(OpenAboutBox(nullptr), IDOK);
}

TEST_F(DialogWindowTest, OptionsTrackBarAnswersMouseAndKeys) {
    InitSampleRateTables();
    g_iNumAudioInterfaces = 1;
    g_AudioInterfaces[0] = {0, "Direct KS"};
    g_iAudioInterface = g_iLastAudioInterface = 0;
    g_iRequestedBlockSize = g_iBlockSizeSetting = 1200;
    // Each step acts once, then waits (a few frames at most) for the label to show its size.
    static int s_step;
    s_step = 0;
    SetDialogWindowFrameHook([](DialogState* d, int frame) {
        static const char* const kExpected[] = {"2000", "1800", "JACK's period"};
        // The step already acted on. It is static to last from frame to frame and is reset on
        // frame 0; while it equals s_step the hook waits for the label and sends nothing more.
        static int s_acted = -1;
        if (frame == 0) s_acted = -1;
        const DialogControl* label = d->Find(IDC_BUFFERSIZE);
        const DialogControl* bar = d->Find(IDC_SLIDER1);
        // Closes by Esc after the third step, or after 50 frames if a label never came; s_step
        // then stays below 3 and the check after the dialog fails.
        if (frame > 50 || s_step == 3) {
            PushKey(SDLK_ESCAPE);
            return;
        }
        if (s_acted == s_step) {
            if (label->text == kExpected[s_step]) ++s_step;
            return;
        }
        s_acted = s_step;
        // The click near the right end reaches the last size, 2000; Left goes back to 1800, and
        // Home jumps to position 0, the first stop.
        if (s_step == 0)  // a click at the right end of the track bar
            PushClick(DialogUnitsToPixelsX(bar->x + bar->cx) - 2, DialogUnitsToPixelsY(bar->y) + 10);
        else
            PushKey(s_step == 1 ? SDLK_LEFT : SDLK_HOME);
    });
    EXPECT_EQ(OpenOptionsDialog(nullptr), 2);
    EXPECT_EQ(s_step, 3) << "the track bar's label did not follow the mouse and the keys";
    EXPECT_EQ(g_iRequestedBlockSize, 1200) << "Cancel took the new size";
    EXPECT_EQ(g_iBlockSizeSetting, 1200);
}

TEST_F(DialogWindowTest, FirstRunDrawsItsPageAndStepsWithNext) {
    static int s_blue = 0;
    SetDialogWindowFrameHook([](DialogState* d, int frame) {
        if (frame == 0) {
            int w = 0, h = 0;
            std::vector<uint32_t> pixels = DialogWindowPixels(&w, &h);
            s_blue = 0;
            // Counts pixels with a strong lowest byte and weak second and third bytes, which is
            // how the link colour appears here.
            for (uint32_t p : pixels)
                s_blue += (p & 0xFF) > 180 && ((p >> 8) & 0xFF) < 90 && ((p >> 16) & 0xFF) < 90;
            // Three clicks queued at once: page 0 to 1, 1 to 2, and the third ends the dialog with
            // IDC_NEXT.
            for (int i = 0; i < 3; ++i) {
                const SDL_Point next = Centre(d, IDC_NEXT);
                PushClick(next.x, next.y);
            }
        }
        if (frame > 20) PushKey(SDLK_ESCAPE);
    });
    EXPECT_EQ(OpenFirstRunScreens(nullptr), IDC_NEXT);
    EXPECT_GT(s_blue, 30) << "the page's blue link line was not drawn";
}

}  // namespace
