// Renderers: the rows of a request written as an aligned table for the
// terminal, as CSV (header row, LF line ends, RFC 4180 quoting) or as JSON
// (an array of objects). CSV and JSON spell every double in its shortest
// round-trip form and sample sizes as whole numbers.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "query/numbers.h"
#include "query/query.h"

namespace allele::query {

enum class Format { Table, Csv, Json };

// The format names: "table", "csv", "json".
[[nodiscard]] const std::vector<std::string>& format_names();
// The format of a name; throws FieldError (field "format") for another.
[[nodiscard]] Format parse_format(std::string_view name);

// Computes the rows of a validated request and writes them.
void write_answer(std::ostream& out, const Request& request, Format format);

void write_search_table(std::ostream& out, const Request& request,
                        const std::vector<SearchRow>& rows);
void write_reverse_table(std::ostream& out, const Request& request,
                         const std::vector<ReverseRow>& rows);
void write_search_csv(std::ostream& out, const std::vector<SearchRow>& rows);
void write_reverse_csv(std::ostream& out, const std::vector<ReverseRow>& rows);
void write_search_json(std::ostream& out, const std::vector<SearchRow>& rows);
void write_reverse_json(std::ostream& out, const std::vector<ReverseRow>& rows);


}  // namespace allele::query
