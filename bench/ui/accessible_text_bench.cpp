// One text request of a screen reader (character, word, sentence, line, paragraph;
// before, at, after an offset) on a text input holding a 1,000-character text,
// through the accessible interface the window gives it, at every offset of the text
// in turn and at its end; the same on a Qt Widgets line edit (the file dialogs' name
// field) through the interface install_widget_text_accessibility gives it. Beside it the bare twin:
// the text read whole (text()), which every request needs at least. The target: each request within
// 1 ms. Run offscreen (QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QLineEdit>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <memory>

#include "platform/qt/widget_accessibility.h"
#include "ui/accessibility.h"

namespace zud::ui {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "accessible_text_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = [] {
        auto* made = new QApplication(argc, argv);
        accessibility::install();
        install_widget_text_accessibility();
        QAccessible::setActive(true);
        return made;
    }();
    return *instance;
}

// Words, sentences and lines of Polish text, 1,000 characters.
QString thousand_characters() {
    const QString sentence = "Pracownik Łukasz Wiśniewski wszedł o 07:00 bramą A. ";
    QString text;
    while (text.size() < 1000)
        text += sentence + (text.size() % 300 < 52 ? "\n" : "");
    return text.left(1000);
}

struct Field {
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> item;
    QAccessibleTextInterface* text = nullptr;
};

Field& field() {
    static Field* made = [] {
        app();
        auto* f = new Field;
        QQmlComponent component(&f->engine);
        component.setData(
            "import QtQuick\nTextInput { width: 400; Accessible.role: Accessible.EditableText; "
            "Accessible.name: \"Uwagi\" }",
            QUrl());
        f->item.reset(qobject_cast<QQuickItem*>(component.create()));
        f->item->setProperty("text", thousand_characters());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(f->item.get());
        f->text = node != nullptr ? node->textInterface() : nullptr;
        return f;
    }();
    return *made;
}

// The file dialogs' name field: a Qt Widgets line edit.
struct WidgetField {
    QLineEdit edit;
    QAccessibleTextInterface* text = nullptr;
};

WidgetField& widget_field() {
    static WidgetField* made = [] {
        app();
        auto* f = new WidgetField;
        f->edit.setText(thousand_characters());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&f->edit);
        f->text = node != nullptr ? node->textInterface() : nullptr;
        return f;
    }();
    return *made;
}

// Arguments: boundary (QAccessible::TextBoundaryType), where (0 before, 1 at, 2 after),
// offset (-1: every offset in turn; otherwise that one).
template <class Subject>
void text_requests(benchmark::State& state, Subject& f) {
    if (f.text == nullptr) {
        state.SkipWithError("no text interface");
        return;
    }
    const auto boundary = static_cast<QAccessible::TextBoundaryType>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    const int fixed = static_cast<int>(state.range(2));
    const int length = f.text->characterCount();
    int offset = 0;
    for (auto _ : state) {
        const int at = fixed >= 0 ? fixed : offset;
        int start = 0, end = 0;
        QString piece = where == 0   ? f.text->textBeforeOffset(at, boundary, &start, &end)
                        : where == 1 ? f.text->textAtOffset(at, boundary, &start, &end)
                                     : f.text->textAfterOffset(at, boundary, &start, &end);
        benchmark::DoNotOptimize(piece);
        offset = offset >= length ? 0 : offset + 1;
    }
    state.counters["length"] = length;
}

void BM_TextRequest(benchmark::State& state) {
    text_requests(state, field());
}

void BM_WidgetTextRequest(benchmark::State& state) {
    text_requests(state, widget_field());
}

void Requests(benchmark::internal::Benchmark* b) {
    for (int boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        for (int where : {0, 1, 2}) {
            b->Args({boundary, where, -1});
            b->Args({boundary, where, 1000});
        }
    }
    b->ArgNames({"boundary", "where", "offset"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_TextRequest)->Apply(Requests);
BENCHMARK(BM_WidgetTextRequest)->Apply(Requests);

// Argument: 0 the window's text input, 1 the widget line edit.
void BM_AttributeRun(benchmark::State& state) {
    QAccessibleTextInterface* text = state.range(0) == 0 ? field().text : widget_field().text;
    if (text == nullptr) {
        state.SkipWithError("no text interface");
        return;
    }
    int offset = 0;
    for (auto _ : state) {
        int start = 0, end = 0;
        benchmark::DoNotOptimize(text->attributes(offset, &start, &end));
        offset = (offset + 1) % 1001;
    }
}
BENCHMARK(BM_AttributeRun)->Arg(0)->Arg(1)->ArgName("widget")->Unit(benchmark::kMicrosecond);

// Bare: the whole text read once.
void BM_BareWholeText(benchmark::State& state) {
    Field& f = field();
    if (f.text == nullptr) {
        state.SkipWithError("no text interface");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.text->text(0, f.text->characterCount()));
}
BENCHMARK(BM_BareWholeText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zud::ui

BENCHMARK_MAIN();
