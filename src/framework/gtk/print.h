#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "base/result.h"
#include "framework/app.h"

// Printing a PDF file with GTK's print operation, each page rendered by
// poppler. One set of print settings and one page setup serve the whole
// process, kept from the last print the user applied. Main thread only.
namespace vorlane::framework::gtk {

// Prints the PDF at `path`, one sheet per page, scaled down to fit and never
// up, the paper turned for each page wider than tall. Without `export_file`
// GTK's print dialog runs modally over `parent`, its range on "Selection"
// when the request says the document is one; with it, the pages go straight
// into that PDF file with no dialog. Answers the number of the document's
// pages handed to the printer: 0 when the dialog was cancelled.
Result<std::size_t> print_pdf_document(GtkWindow* parent, const std::string& path, const PrintRequest& request = {},
                                       const char* export_file = nullptr);

// The shared settings start on GTK's "Print to File" printer, writing PDF to
// `path`; the dialog still asks the user.
void start_printing_to_file(const std::string& path);

}  // namespace vorlane::framework::gtk
