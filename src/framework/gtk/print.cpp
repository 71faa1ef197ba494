// The print dialog over a staged PDF: a GtkPrintOperation whose pages poppler
// draws, run modally on the main loop while the command waits for its end.
#include "framework/gtk/print.h"

#include <poppler.h>

#include <algorithm>
#include <set>
#include <utility>

#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

// The process-wide print settings and page setup (main thread only).
GObjectPtr<GtkPrintSettings>& shared_settings() {
  static GObjectPtr<GtkPrintSettings> settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  return settings;
}
GObjectPtr<GtkPageSetup>& shared_page_setup() {
  static GObjectPtr<GtkPageSetup> setup;
  return setup;
}

// The page's size in points as it shows, its own /Rotate applied.
bool page_size(PopplerDocument* document, gint index, double& width, double& height) {
  auto page = GObjectPtr<PopplerPage>::adopt(poppler_document_get_page(document, index));
  if (!page) return false;
  poppler_page_get_size(page.get(), &width, &height);
  return width > 0 && height > 0;
}

bool is_landscape(GtkPageOrientation orientation) {
  return orientation == GTK_PAGE_ORIENTATION_LANDSCAPE || orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
}

// One run of the print operation: the document, and the pages it drew.
struct PrintRun {
  PopplerDocument* document = nullptr;
  std::set<gint> drawn;  // by index: copies draw a page again
};

// Auto-rotate: the paper follows each page's shape; a square page keeps it.
void on_request_page_setup(GtkPrintOperation*, GtkPrintContext*, gint index, GtkPageSetup* setup, gpointer data) {
  double width = 0, height = 0;
  if (!page_size(static_cast<PrintRun*>(data)->document, index, width, height)) return;
  const bool landscape = is_landscape(gtk_page_setup_get_orientation(setup));
  if (width > height && !landscape) gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
  if (height > width && landscape) gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
}

// Scaled down to fit the printable area, never up, and centred on it.
void on_draw_page(GtkPrintOperation*, GtkPrintContext* context, gint index, gpointer data) {
  auto& run = *static_cast<PrintRun*>(data);
  run.drawn.insert(index);
  auto page = GObjectPtr<PopplerPage>::adopt(poppler_document_get_page(run.document, index));
  double width = 0, height = 0;
  if (!page) return;
  poppler_page_get_size(page.get(), &width, &height);
  if (width <= 0 || height <= 0) return;
  const double area_width = gtk_print_context_get_width(context);
  const double area_height = gtk_print_context_get_height(context);
  const double scale = std::min({1.0, area_width / width, area_height / height});
  cairo_t* cairo = gtk_print_context_get_cairo_context(context);
  cairo_save(cairo);
  cairo_translate(cairo, (area_width - width * scale) / 2, (area_height - height * scale) / 2);
  cairo_scale(cairo, scale, scale);
  cairo_rectangle(cairo, 0, 0, width, height);
  cairo_clip(cairo);
  poppler_page_render_for_printing(page.get(), cairo);
  cairo_restore(cairo);
}

Result<GObjectPtr<PopplerDocument>> open_document(const std::string& path) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  char* uri = g_file_get_uri(file.get());
  GError* error = nullptr;
  auto document = GObjectPtr<PopplerDocument>::adopt(poppler_document_new_from_file(uri, nullptr, &error));
  g_free(uri);
  g_clear_error(&error);
  if (!document) return fail("Could not open the PDF for printing.");
  return document;
}

}  // namespace

Result<std::size_t> print_pdf_document(GtkWindow* parent, const std::string& path, const PrintRequest& request,
                                       const char* export_file) {
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return fail("Path is not valid UTF-8");
  if (!g_main_context_is_owner(g_main_context_default())) return fail("Printing must run on the main thread.");
  const auto document = VORLANE_TRY(open_document(path));
  const int pages = poppler_document_get_n_pages(document.get());
  if (pages <= 0) return fail("There is nothing to print.");

  auto operation = GObjectPtr<GtkPrintOperation>::adopt(gtk_print_operation_new());
  if (!operation) return fail("Could not create the print operation.");
  GtkPrintOperation* op = operation.get();
  // The document holds only what is printed; when that is the user's
  // selection the dialog's range says so, rather than "All Pages". Either
  // choice prints the document's pages, so the page count stands for both.
  gtk_print_settings_set_print_pages(shared_settings().get(),
                                     request.selection ? GTK_PRINT_PAGES_SELECTION : GTK_PRINT_PAGES_ALL);
  gtk_print_operation_set_support_selection(op, request.selection);
  gtk_print_operation_set_has_selection(op, request.selection);
  gtk_print_operation_set_print_settings(op, shared_settings().get());
  if (shared_page_setup()) gtk_print_operation_set_default_page_setup(op, shared_page_setup().get());
  gtk_print_operation_set_n_pages(op, pages);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_allow_async(op, FALSE);
  gtk_print_operation_set_embed_page_setup(op, TRUE);
  PrintRun run{.document = document.get(), .drawn = {}};
  g_signal_connect(op, "request-page-setup", G_CALLBACK(on_request_page_setup), &run);
  g_signal_connect(op, "draw-page", G_CALLBACK(on_draw_page), &run);
  if (export_file) gtk_print_operation_set_export_filename(op, export_file);

  GError* error = nullptr;
  // Modal by design: it returns once the user has printed or cancelled, while
  // the command that asked waits on its own thread.
  const GtkPrintOperationResult result = gtk_print_operation_run(
      op, export_file ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    std::string message = error && error->message && *error->message ? error->message : "The print failed.";
    g_clear_error(&error);
    return fail(std::move(message));
  }
  g_clear_error(&error);
  if (result != GTK_PRINT_OPERATION_RESULT_APPLY) return std::size_t{0};
  shared_settings() = GObjectPtr<GtkPrintSettings>::retain(gtk_print_operation_get_print_settings(op));
  if (GtkPageSetup* applied = gtk_print_operation_get_default_page_setup(op))
    shared_page_setup() = GObjectPtr<GtkPageSetup>::retain(applied);
  return run.drawn.size();
}

void start_printing_to_file(const std::string& path) {
  GtkPrintSettings* settings = shared_settings().get();
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  auto folder = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  char* uri = g_file_get_uri(file.get());
  char* folder_uri = folder ? g_file_get_uri(folder.get()) : nullptr;
  char* name = g_file_get_basename(file.get());
  // The file backend names its printer in GTK's own translation.
  gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  if (folder_uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder_uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name);
  g_free(name);
  g_free(folder_uri);
  g_free(uri);
}

Result<std::size_t> Shell::print_pdf_file(const std::string& path, const PrintRequest& request) {
  expect_main_thread("print_pdf_file");
  return print_pdf_document(window ? GTK_WINDOW(window) : nullptr, path, request);
}

}  // namespace vorlane::framework::gtk
