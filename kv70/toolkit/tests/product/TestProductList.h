#pragma once

#include <cstdint>
#include <vector>

#include "kv70/toolkit/Controls/ListControlDefImpl.h"

namespace toolkit_product {

/** The lists page's table: kListRows rows of a name, a value, a group and an index; the name (text) and the
    value (numeric) are edited in place and every header sorts. The product registers it as its own kind so
    that its form names it. Interface thread only. */
class ProductList : public Vesk::DETAIL::ListControlDefImpl {
public:
    static constexpr std::int32_t kRows = 200;
    static constexpr std::int32_t kColumns = 4;

    explicit ProductList(std::int32_t rows = kRows);
    static const char* kindName() { return "TestList"; }
    static Vesk::Control* create() { return new ProductList; }
    /** Adds the kind to the toolkit's registry; a second call keeps the first. */
    static void registerKind();

    Zh::Zbl::String columnTitle(std::int32_t column) const override;
    Vesk::ControlValue cellValue(std::int32_t row, std::int32_t column) const override;
    std::int32_t editKind(std::int32_t column) const override;
    std::int32_t columnCount() const override { return kColumns; }
    std::int32_t rowCount() const override { return static_cast<std::int32_t>(rows.size()); }
    void storeRowSelected(std::int32_t row, bool on) override;
    bool isRowSelected(std::int32_t row) const override;
    bool canEditCell(std::int32_t row, std::int32_t column) const override;
    void sortRows(const std::vector<std::pair<std::int32_t, std::int32_t>>& keys) override;
    bool leftButtonHeld() const override { return false; }
    void endEdit(bool commit, std::int32_t a, std::int32_t b) override;

    /** The number a row was made with, which follows it through sorting. */
    std::int32_t rowIndex(std::int32_t row) const;

private:
    struct Row {
        Zh::Zbl::String name;
        std::int32_t value = 0;
        std::int32_t group = 0;
        std::int32_t index = 0;
        bool selected = false;
    };
    std::vector<Row> rows;
};

} // namespace toolkit_product
