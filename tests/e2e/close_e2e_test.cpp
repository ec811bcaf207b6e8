// The kit's close question over the three programs on Linux: each program on
// a private X server without a window manager, its window closed with real
// close requests and the question answered with real keys and clicks. One
// table of programs (close_check.h); the same table runs under Wine in
// tests/windows.
// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "close_check.h"
#include "xharness.h"

namespace {

// The program file the row stands for.
const char* programFile(const e2e::ProgramRow& row) {
    const std::string name = row.name;
    if (name == "curvelab") return CURVELAB_PROGRAM;
    if (name == "cloudsky") return CLOUDSKY_PROGRAM;
    return WAVEFIELD_PROGRAM;
}

class ProgramClose : public testing::TestWithParam<e2e::ProgramRow> {
protected:
    void SetUp() override {
        server_ = std::make_unique<xh::XvfbServer>();
        program_ = std::make_unique<xh::ProgramProcess>(std::vector<std::string>{programFile(row())},
                                                        xh::Environment{{"DISPLAY", server_->display()}});
        canvas_ = e2e::expectCanvas(*server_, *program_, e2e::canvasTitle(row(), e2e::kitBackend()), row().width,
                                    row().height, e2e::kitBackend());
        ASSERT_NE(canvas_.window, static_cast<Window>(None));
        xh::Image shot;
        const bool drawn = xh::waitFor(
            [&] {
                shot = e2e::clientShot(server_->connection(), canvas_);
                return row().drawn(shot);
            },
            20000, 10);
        ASSERT_TRUE(drawn) << "no frame appears; see " << e2e::saveArtefact(shot, artefact() + "-no-frame");
    }

    const e2e::ProgramRow& row() const { return GetParam(); }
    std::string path() const { return e2e::canonicalPath(programFile(row())); }
    std::string artefact() const { return std::string("close-") + row().name; }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::ProgramProcess> program_;
    e2e::Canvas canvas_;
};

TEST_P(ProgramClose, AsksAndCancelKeepsItRunning) {
    e2e::expectCloseConfirmation(*server_, *program_, canvas_.window, path(), artefact(), e2e::kitBackend(),
                                 [&] { return e2e::keepsDrawing(server_->connection(), canvas_, row()); });
}

TEST_P(ProgramClose, CancelButtonClickedWithTheMouse) {
    e2e::expectCloseConfirmation(*server_, *program_, canvas_.window, path(), artefact() + "-mouse",
                                 e2e::kitBackend(),
                                 [&] { return e2e::keepsDrawing(server_->connection(), canvas_, row()); }, true);
}

TEST_P(ProgramClose, MessageBoxGoesWithTheKilledProgram) {
    e2e::expectBoxGoesWithTheProgram(*server_, *program_, canvas_.window, path());
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramClose, testing::ValuesIn(e2e::kProgramRows), e2e::rowName);

}  // namespace
