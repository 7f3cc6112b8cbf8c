// Small documents for the tests of the print loop and its controllers.
#pragma once

#include "Print/PageContext.h"
#include "Print/PrintDocument.h"

#include <QRect>

#include <functional>
#include <vector>

namespace Testing {

// `pages` pages; each clips to the margins, fills a black rectangle at
// RECT (page units from the margins' corner) and writes "P<n>" with its
// top-left corner at TEXT_AT in 24-point DejaVu Sans.
class NumberedPages : public Print::PrintDocument {
public:
    static constexpr QRect RECT{200, 400, 150, 80};
    static constexpr QPoint TEXT_AT{300, 100};

    explicit NumberedPages(int pages) : _pages(pages) {}

    // The pages drawn, in order.
    std::vector<int> drawn;
    // Called after page n was drawn.
    std::function<void(int page, Print::PageContext&)> afterPage;
    // Throws from beginPrint / from printPage of this page (0: never).
    bool cancelAtBegin = false;
    int throwAtPage = 0;
    int endPrintCalls = 0;

protected:
    void beginPrint(bool& cancel) override;
    void endPrint() override { ++endPrintCalls; }
    void printPage(Print::PageContext& context) override;
    void rewindPage(bool toFirstPage) override { _current = toFirstPage ? 0 : _current - 1; }

private:
    int _pages;
    int _current = 0;
};

// Paragraphs of text flowing over pages: a paragraph goes on the page when
// it fits below the previous one, else it starts the next page. Which
// paragraph begins each page is recorded, so that two runs on different
// devices can be compared.
class FlowingText : public Print::PrintDocument {
public:
    explicit FlowingText(std::vector<QString> paragraphs) : _paragraphs(std::move(paragraphs)) {}

    // The index of the first paragraph of each page of the last run.
    std::vector<int> pageStarts;

protected:
    void beginPrint(bool&) override
    {
        _next = 0;
        pageStarts.clear();
    }
    void endPrint() override {}
    void printPage(Print::PageContext& context) override;
    void rewindPage(bool) override {}

private:
    std::vector<QString> _paragraphs;
    size_t _next = 0;
};

} // namespace Testing
