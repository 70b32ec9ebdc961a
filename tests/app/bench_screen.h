#pragma once

#include <QApplication>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

// For whole-window tests that look at what fits on screen: the offscreen platform gets one screen of the
// size the bench's computers have (1024 x 768) in place of its own default.
#define FZM_BENCH_SCREEN_TEST_MAIN(test_class)                                                             \
    int main(int argc, char** argv) {                                                                      \
        fzm::test::prepare_environment();                                                                  \
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {                                                   \
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" FZM_TEST_DATA_DIR "/screen_1024x768.json"); \
        }                                                                                                  \
        QApplication app(argc, argv);                                                                      \
        fzm::test::prepare_application();                                                                  \
        fzm::test::prompt_recorder::install_default();                                                     \
        test_class test;                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return QTest::qExec(&test, argc, argv);                                                            \
    }
