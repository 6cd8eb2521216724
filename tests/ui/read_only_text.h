// What assistive technology reads of a read-only input: a text, not a field to type
// in nor a Tab stop, with the text the screen shows and its label as its name.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QQuickItem>
#include <QString>

namespace zud::test {

inline void expect_read_only_text(QQuickItem* field, const QString& name) {
    ASSERT_NE(field, nullptr);
    SCOPED_TRACE(field->objectName().toStdString());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(read, nullptr);
    const QString shown = field->property("text").toString();
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    EXPECT_TRUE(read->state().readOnly);
    EXPECT_FALSE(read->state().editable);
    // No Tab stop: typing there would change nothing.
    EXPECT_FALSE(read->state().focusable);
    EXPECT_FALSE(field->activeFocusOnTab());
    EXPECT_EQ(read->editableTextInterface(), nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), name);
    EXPECT_EQ(read->text(QAccessible::Value), shown);
    ASSERT_NE(read->textInterface(), nullptr);
    EXPECT_EQ(read->textInterface()->text(0, read->textInterface()->characterCount()), shown);
    // What the screen shows is there to read.
    EXPECT_FALSE(shown.isEmpty());
}

}  // namespace zud::test
