// One QApplication for the whole test program (offscreen).

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

namespace {

class EntornoQt : public ::testing::Environment {
public:
    void SetUp() override {
        // Offscreen unless the caller chose a platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(_WIN32)
        // Qt's offscreen platform on Windows finds no fonts by itself.
        if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
            qputenv("QT_QPA_FONTDIR", qEnvironmentVariable("WINDIR", "C:\\Windows").toUtf8() + "\\Fonts");
        }
#endif
        aplicacion_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { aplicacion_.reset(); }

private:
    int argc_ = 1;
    char nombre_[32] = "koltra_tests_shell";
    char* argv_[2] = {nombre_, nullptr};
    std::unique_ptr<QApplication> aplicacion_;
};

[[maybe_unused]] const auto* const registro = ::testing::AddGlobalTestEnvironment(new EntornoQt);

}  // namespace
