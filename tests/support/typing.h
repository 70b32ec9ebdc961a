#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QTest>

namespace fzm::test {

// Types the text over a spin box's value and ends the edit with Return, as an operator does.
inline void type_over(QAbstractSpinBox* spin, const QString& text) {
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

}  // namespace fzm::test
