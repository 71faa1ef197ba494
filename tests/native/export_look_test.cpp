// An exported page draws what its source page draws by default: hidden
// layers stay hidden, form fields keep their look, resources named with "#"
// are still found. Checked on every native road that writes PDF pages, by
// reading the output back with qpdf and by rendering it with poppler.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "raw_pdf.h"
#include "services/export_service/pdf_assembly.h"
#include "temp_home.h"

namespace vorlane::export_service {
namespace {

namespace fs = std::filesystem;
using testing_support::raw_pdf;

// Runs a shell command and returns what it prints on standard output. `status` gets the raw value
// of pclose, which is 0 only for a command that ended normally with exit code 0. If the pipe can't
// be opened, `status` is left alone, so callers start it at -1 to have that count as a failure.
std::string run_tool(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[65536];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  // pclose waits for the command to end, so the output is complete and the status final when this
  // returns.
  status = ::pclose(pipe);
  return output;
}

// How many pixels of each strong colour poppler paints on a page (one-based).
struct Colours {
  int red = 0, green = 0, blue = 0;
};

// Renders one page to a PPM image and counts its pixels by colour. A tool or format failure is
// recorded against the running test and gives zero counts, so the caller carries on instead of
// stopping here.
Colours render(const fs::path& file, int page) {
  int status = -1;
  // At 72 dots per inch one point becomes one pixel, so a 100 by 60 point page gives a 100 by 60
  // image. With no output name given, the image comes on standard output. The quotes matter
  // because the roads' folders have spaces in their names.
  const std::string image = run_tool("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                         " -singlefile '" + file.native() + "' 2>/dev/null",
                                     status);
  Colours colours;
  std::istringstream header(image);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  header >> magic >> width >> height >> depth;
  // This has to come before the pixel offset is worked out: on a short or empty image the stream
  // has failed and tellg would return -1.
  if (status != 0 || magic != "P6" || depth != 255) {
    ADD_FAILURE() << "pdftoppm could not render page " << page << " of " << file;
    return colours;
  }
  // The pixels start after exactly one whitespace byte behind the depth. For the header "P6", "100
  // 60", "255" on three lines, tellg gives 13 and the pixels begin at byte 14. Skipping whitespace
  // with >> instead could swallow pixel bytes that happen to look like spaces.
  const std::size_t at = static_cast<std::size_t>(header.tellg()) + 1;
  for (std::size_t i = at; i + 2 < image.size(); i += 3) {
    // The bytes go through unsigned char because plain char may be signed, in which case 255 would
    // read as -1 and never pass the thresholds.
    const auto r = static_cast<unsigned char>(image[i]), g = static_cast<unsigned char>(image[i + 1]),
               b = static_cast<unsigned char>(image[i + 2]);
    // Each comparison adds 0 or 1. White fails because all its channels are high, and an edge
    // pixel blended with white, such as 255, 128, 128, counts for no colour.
    colours.red += r > 200 && g < 80 && b < 80;
    colours.green += g > 200 && r < 80 && b < 80;
    colours.blue += b > 200 && r < 80 && g < 80;
  }
  return colours;
}

// Fails the test when qpdf finds the file damaged. Warnings fail it too, since qpdf exits with a
// non-zero code for them, and standard error is folded into the output so that the failure message
// shows the reason.
void check_output(const fs::path& file) {
  int status = -1;
  const std::string check = run_tool("qpdf --check '" + file.native() + "' 2>&1", status);
  EXPECT_EQ(status, 0) << check;
}

// Where a listed page landed: a file and its page there (one-based).
struct Landed {
  fs::path file;
  int page = 1;
};

// A road that writes PDF pages, given the sources and the page list.
struct Road {
  // Serves both as the trace label and as the name of the road's output folder, so it must be
  // distinct and usable as a folder name.
  const char* name;
  // Returns one Landed per listed page, in list order; the checks pick pages out by that position.
  std::function<std::vector<Landed>(const std::vector<std::string>&, const std::vector<ExportPageSpec>&,
                                    const fs::path& folder)>
      run;
};

// The roads take the same arguments, so a single check can run against each. They report failures
// with EXPECT rather than ASSERT, because a lambda that returns a value can't use ASSERT.
std::vector<Road> roads() {
  return {
      {"one PDF",
       [](const auto& sources, const auto& pages, const fs::path& folder) {
         auto written = build_export_pdf(sources, pages, folder / "one.pdf");
         EXPECT_TRUE(written) << written.error();
         std::vector<Landed> landed;
         // All the pages share one file, so the page at list index k is expected at page k + 1.
         for (std::size_t k = 0; k < pages.size(); ++k) landed.push_back({folder / "one.pdf", static_cast<int>(k + 1)});
         return landed;
       }},
      {"a file per page",
       [](const auto& sources, const auto& pages, const fs::path& folder) {
         // One splitter is kept for the whole list, so pages written later go through the same
         // object as the earlier ones.
         PageByPageExport split(sources);
         std::vector<Landed> landed;
         for (std::size_t k = 0; k < pages.size(); ++k) {
           const fs::path file = folder / ("page-" + std::to_string(k) + ".pdf");
           auto written = split.write_page(pages[k], file);
           EXPECT_TRUE(written) << written.error();
           // Each file holds a single page, so the page number is 1 whatever the position in the
           // list.
           landed.push_back({file, 1});
         }
         return landed;
       }},
      {"files the interface names",
       [](const auto& sources, const auto& pages, const fs::path& folder) {
         PageByPageExport split(sources);
         // The callback answers with an empty dictionary whatever object it is handed.
         auto writer = split.build(pages, folder / "named.pdf", [](QPDFObjectHandle) { return std::string("<< >>"); });
         // claim is reached only when build gave a writer, and error is read only when it did not.
         // The writer goes out of scope with this lambda, before the checks open named.pdf.
         EXPECT_TRUE(writer && writer->claim(0)) << (writer ? "" : writer.error());
         std::vector<Landed> landed;
         for (std::size_t k = 0; k < pages.size(); ++k) landed.push_back({folder / "named.pdf", static_cast<int>(k + 1)});
         return landed;
       }},
  };
}

class ExportLookTest : public testing::Test {
 protected:
  // Saves a small PDF under the test's home. The bodies are numbered from 1 in list order, which
  // is what references such as "2 0 R" in the fixtures rely on, so inserting a body in the middle
  // means renumbering them. Writing the same name again replaces the file.
  fs::path write(const std::string& name, const std::vector<std::string>& bodies) {
    const fs::path file = home_.root() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the bytes exactly as built.
    std::ofstream(file, std::ios::binary) << raw_pdf(bodies);
    return file;
  }

  // Runs every road into a folder of its own.
  void each_road(const std::vector<std::string>& sources, const std::vector<ExportPageSpec>& pages,
                 const std::function<void(const std::vector<Landed>&)>& check) {
    for (const auto& road : roads()) {
      SCOPED_TRACE(road.name);
      const fs::path folder = home_.root() / road.name;
      fs::create_directories(folder);
      const auto landed = road.run(sources, pages, folder);
      // Guards the indexing done in the checks. A failure here leaves this helper at once and
      // skips the remaining roads, whereas an ASSERT inside `check` leaves only that lambda and
      // the next road still runs.
      ASSERT_EQ(landed.size(), pages.size());
      for (const auto& each : landed) check_output(each.file);
      check(landed);
      // Comes after the check, which still reads the files. A later call in the same test then
      // starts with empty folders.
      fs::remove_all(folder);
    }
  }

  // googletest builds a new fixture for each test, so no files are shared between tests.
  testing_support::TempHome home_;
};

// ---- layers -------------------------------------------------------------------------------------

// One page of 100 by 60 points: a rectangle in each group named, of the
// colour given, and a picture drawn only inside a group (through the
// XObject's own /OC). `catalog_layers` is the catalog's /OCProperties.
std::vector<std::string> layered(const std::string& catalog_layers, const std::string& shown_colour) {
  // Objects 5, 6 and 9 are groups the page uses, while 7 is used by nothing on it. Group 9 is
  // reachable only through the picture's /OC, not through the page's /Properties. Both hidden
  // shapes are red and the shown one takes `shown_colour`, so a single red pixel means a hidden
  // group was painted.
  return {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties " + catalog_layers + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R"
      " /Resources << /Properties << /Shown 5 0 R /Hidden 6 0 R >> /XObject << /Pic 8 0 R >> >> >>",
      "<< >>|/OC /Shown BDC " + shown_colour + " rg 5 5 40 50 re f EMC /OC /Hidden BDC 1 0 0 rg 55 5 40 25 re f EMC"
          " /Pic Do",
      "<< /Type /OCG /Name (Shown) >>",
      "<< /Type /OCG /Name (Hidden) >>",
      "<< /Type /OCG /Name (Unused) >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /OC 9 0 R >>|1 0 0 rg 55 35 40 20 re f",
      "<< /Type /OCG /Name (Hidden picture) >>",
  };
}

// The output's default configuration, by group name: whether each is off.
std::map<std::string, bool> layer_states(QPDF& pdf) {
  // Keyed by name, so this suits only outputs whose group names are unique; two groups of the same
  // name would collapse into one entry.
  std::map<std::string, bool> states;
  QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
  std::set<QPDFObjGen> off;
  // Groups are matched by object number rather than by name, because that is how the configuration
  // refers to them.
  for (auto& group : properties.getKey("/D").getKey("/OFF").getArrayAsVector()) off.insert(group.getObjGen());
  // With the base state on, a group missing from /OFF is visible, which is what the lookup below
  // takes for granted.
  EXPECT_TRUE(properties.getKey("/D").getKey("/BaseState").isNameAndEquals("/ON"));
  for (auto& group : properties.getKey("/OCGs").getArrayAsVector()) {
    states[group.getKey("/Name").getUTF8Value()] = off.contains(group.getObjGen());
  }
  return states;
}

TEST_F(ExportLookTest, HiddenLayersStayHiddenOnEveryRoad) {
  // Group 7 is planted in every list of the configuration, alone in some places and beside used
  // groups in others, to show both how a list is trimmed and how an emptied one disappears.
  const fs::path source = write(
      "layers.pdf",
      layered("<< /OCGs [5 0 R 6 0 R 7 0 R 9 0 R] /D << /OFF [6 0 R 7 0 R 9 0 R] /Order [(Layers) 5 0 R [6 0 R 7 0 R]"
              " [(Gone) 7 0 R] 9 0 R] /RBGroups [[5 0 R 6 0 R] [7 0 R]] /Locked [7 0 R 9 0 R]"
              " /AS [<< /Event /Print /OCGs [5 0 R 7 0 R] /Category [/Print] >>] >> >>",
              "0 0 1"));
  const Colours original = render(source, 1);
  // Makes sure the renderer honours the source's layers; otherwise comparing the output with it
  // would prove nothing.
  ASSERT_EQ(original.red, 0);
  ASSERT_GT(original.blue, 0);
  // The first number of a page entry is the index into the sources.
  each_road({source.native()}, {{0, 0, 0}}, [&](const std::vector<Landed>& landed) {
    const Colours drawn = render(landed[0].file, 1);
    EXPECT_EQ(drawn.red, 0);
    EXPECT_EQ(drawn.blue, original.blue);
    QPDF pdf;
    pdf.processFile(landed[0].file.c_str());
    // The groups the page uses, each as the source set it; the unused one is not carried.
    EXPECT_EQ(layer_states(pdf), (std::map<std::string, bool>{{"Shown", false}, {"Hidden", true}, {"Hidden picture", true}}));
    QPDFObjectHandle config = pdf.getRoot().getKey("/OCProperties").getKey("/D");
    // Turns a configuration array into one line of text: labels in quotes, groups by name, and a
    // nested array in brackets with a space after each of its items. A single item is wrapped in a
    // one-element vector so that both cases share the inner loop. One level of nesting is handled.
    const auto names = [](QPDFObjectHandle list) {
      std::string text;
      for (auto& item : list.getArrayAsVector()) {
        text += ' ';
        if (item.isArray()) text += '[';
        for (auto& inner : item.isArray() ? item.getArrayAsVector() : std::vector{item}) {
          text += inner.isString() ? "'" + inner.getUTF8Value() + "'" : inner.getKey("/Name").getUTF8Value();
          if (item.isArray()) text += ' ';
        }
        if (item.isArray()) text += ']';
      }
      return text;
    };
    // Without group 7, [6 7] shrinks to [6], and the "Gone" branch vanishes together with its
    // label since no group is left under it.
    EXPECT_EQ(names(config.getKey("/Order")), " 'Layers' Shown [Hidden ] Hidden picture");
    // [5 6] stays whole, while [7] is dropped rather than kept as an empty array.
    EXPECT_EQ(names(config.getKey("/RBGroups")), " [Shown Hidden ]");
    EXPECT_EQ(names(config.getKey("/Locked")), " Hidden picture");
    ASSERT_EQ(config.getKey("/AS").getArrayNItems(), 1);
    // The entry listed groups 5 and 7; it survives with 5 alone and keeps its event.
    EXPECT_EQ(names(config.getKey("/AS").getArrayItem(0).getKey("/OCGs")), " Shown");
    EXPECT_EQ(config.getKey("/AS").getArrayItem(0).getKey("/Event").getName(), "/Print");
  });
}

// Two sources whose defaults differ: one starts from every group off and
// turns one on, the other starts from on and turns one off. Merged either
// way round, each page stays as its source draws it.
TEST_F(ExportLookTest, MergedSourcesKeepEachOthersLayers) {
  // Groups 6 and 9 are off here only through the base state and are never listed. An export that
  // copied just the /ON and /OFF lists would turn them on under a base state of on.
  const fs::path off_first = write("off-first.pdf", layered("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>", "0 0 1"));
  const fs::path on_first = write("on-first.pdf", layered("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /OFF [6 0 R 9 0 R] >> >>", "0 1 0"));
  // A source without any layer configuration goes between the other two in the page list.
  const fs::path plain = write("plain.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R >>",
                                            "<< >>|0 1 0 rg 0 0 10 10 re f"});
  const Colours blue = render(off_first, 1), green = render(on_first, 1);
  ASSERT_GT(blue.blue, 0);
  ASSERT_GT(green.green, 0);
  ASSERT_EQ(blue.red + green.red, 0);
  // Both orders are tried so that a merge that simply takes the configuration of the first or the
  // last source fails in one of them.
  for (const bool off_named_first : {true, false}) {
    SCOPED_TRACE(off_named_first ? "BaseState /OFF first" : "BaseState /OFF second");
    const std::vector<std::string> sources{off_first.native(), on_first.native(), plain.native()};
    const std::vector<ExportPageSpec> pages = off_named_first ? std::vector<ExportPageSpec>{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}
                                                              : std::vector<ExportPageSpec>{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    each_road(sources, pages, [&](const std::vector<Landed>& landed) {
      const Colours first = render(landed[0].file, landed[0].page), last = render(landed[2].file, landed[2].page);
      // The layered pages sit at positions 0 and 2, and the order decides which of them came from
      // which source.
      const Colours& from_off = off_named_first ? first : last;
      const Colours& from_on = off_named_first ? last : first;
      EXPECT_EQ(from_off.red, 0);
      EXPECT_EQ(from_off.blue, blue.blue);
      EXPECT_EQ(from_on.red, 0);
      EXPECT_EQ(from_on.green, green.green);
      // On the road that writes a file per page the two sources never meet, so there is no merged
      // configuration to look at. This return ends only the check for that road.
      if (landed[0].file != landed[2].file) return;
      QPDF pdf;
      pdf.processFile(landed[0].file.c_str());
      // Both sources' groups, each source's in its own state; the page without layers adds none.
      QPDFObjectHandle groups = pdf.getRoot().getKey("/OCProperties").getKey("/OCGs");
      // Three groups from each layered source. Equal names such as "Shown" must not be merged,
      // since they are separate groups with separate states.
      ASSERT_EQ(groups.getArrayNItems(), 6);
      QPDFObjectHandle config = pdf.getRoot().getKey("/OCProperties").getKey("/D");
      // The "Shown" group of each source is on, and the two hidden groups of each are off. That
      // makes 2 + 4 = 6, so each group is listed explicitly and none depends on the base state.
      EXPECT_EQ(config.getKey("/ON").getArrayNItems(), 2);
      EXPECT_EQ(config.getKey("/OFF").getArrayNItems(), 4);
    });
  }
}

// A source's layers and form that its exported page does not use add nothing.
TEST_F(ExportLookTest, PagesWithoutLayersOrFieldsGetThePlainCatalog) {
  // The catalog declares a hidden group and a form, but the page refers to neither: it has no
  // contents, resources or annotations.
  const fs::path plain = write("plain.pdf", {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R] /D << /OFF [4 0 R] >> >>"
                                            " /AcroForm << /Fields [] /NeedAppearances true >> >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] >>",
                                            "<< /Type /OCG /Name (Elsewhere) >>"});
  auto written = build_export_pdf({plain.native()}, {{0, 0, 0}}, home_.root() / "out.pdf");
  ASSERT_TRUE(written) << written.error();
  QPDF pdf;
  pdf.processFile(written->c_str());
  // Compares the whole key set, so any extra catalog entry fails, not only /OCProperties or
  // /AcroForm.
  EXPECT_EQ(pdf.getRoot().getKeys(), (std::set<std::string>{"/Type", "/Pages"}));
}

// ---- form fields --------------------------------------------------------------------------------

// Two pages. Page 1 holds a text field without an appearance of its own,
// "person.name", which takes its look from the form's defaults, and a
// signature; page 2 holds its sibling "person.ssn". The form asks readers to
// draw the fields; `colour` is the form's default text colour.
std::vector<std::string> form(const std::string& colour, bool need_appearances) {
  // The fields are linked in a way that can drag in too much: the widget on page 1 points to its
  // parent 5, whose /Kids lead to the sibling 7, which points to page 2. The text fields carry no
  // /DA or /AP, so their colour and font come only from the form. The signature's stored
  // appearance is a blue square, which sets it apart from the text.
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 10 0 R] /DR << /Font << /Helv 8 0 R >> >>"
      " /DA (/Helv 20 Tf " + colour + " rg)" + (need_appearances ? " /NeedAppearances true" : "") + " >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Annots [6 0 R 10 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Annots [7 0 R] >>",
      "<< /FT /Tx /T (person) /Kids [6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (name) /V (Hello) /Rect [5 5 95 55] /F 4 /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (ssn) /V (123-45-6789) /Rect [5 5 95 55] /F 4 /P 4 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>|0 0 1 rg 0 0 10 10 re f",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (signed) /Rect [0 0 10 10] /F 4 /P 3 0 R /AP << /N 9 0 R >> >>",
  };
}

TEST_F(ExportLookTest, FieldsKeepTheirLookAndOnlyTheExportedWidgets) {
  for (const bool need_appearances : {true, false}) {
    SCOPED_TRACE(need_appearances ? "appearances to be drawn" : "appearances as stored");
    const fs::path source = write("form.pdf", form("1 0 0", need_appearances));
    const Colours original = render(source, 1);
    // Must hold in both rounds: the text is drawn from the form's defaults whether or not the form
    // asks for it.
    ASSERT_GT(original.red, 0);
    each_road({source.native()}, {{0, 0, 0}}, [&](const std::vector<Landed>& landed) {
      const Colours drawn = render(landed[0].file, 1);
      EXPECT_EQ(drawn.red, original.red);
      EXPECT_EQ(drawn.blue, original.blue);  // the signature's own appearance, drawn only when stored ones count
      QPDF pdf;
      pdf.processFile(landed[0].file.c_str());
      QPDFObjectHandle carried = pdf.getRoot().getKey("/AcroForm");
      // A missing key reads as null, so isBool tells whether the flag was carried at all.
      EXPECT_EQ(carried.getKey("/NeedAppearances").isBool(), need_appearances);
      EXPECT_EQ(carried.getKey("/DA").getUTF8Value(), "/Helv 20 Tf 1 0 0 rg");
      EXPECT_EQ(carried.getKey("/DR").getKey("/Font").getKey("/Helv").getKey("/BaseFont").getName(), "/Helvetica");
      // "person" with its one exported kid; the signature is not carried as a field.
      ASSERT_EQ(carried.getKey("/Fields").getArrayNItems(), 1);
      QPDFObjectHandle person = carried.getKey("/Fields").getArrayItem(0);
      EXPECT_EQ(person.getKey("/T").getUTF8Value(), "person");
      ASSERT_EQ(person.getKey("/Kids").getArrayNItems(), 1);
      EXPECT_EQ(person.getKey("/Kids").getArrayItem(0).getKey("/V").getUTF8Value(), "Hello");
      // Searches the bytes of the file instead of walking from the catalog, so the sibling's value
      // is also noticed in a plainly written object that nothing refers to.
      EXPECT_EQ(testing_support::read_text(landed[0].file).find("123-45-6789"), std::string::npos);
    });
  }
}

// Two forms whose default text colours differ: each field keeps its own.
TEST_F(ExportLookTest, MergedFormsKeepEachOthersDefaults) {
  // The two forms use the same field names and the same font name and differ only in the default
  // colour, so a clash between them shows up as the wrong colour.
  const fs::path red = write("red.pdf", form("1 0 0", true));
  const fs::path blue = write("blue.pdf", form("0 0 1", true));
  const Colours red_original = render(red, 1), blue_original = render(blue, 1);
  ASSERT_GT(red_original.red, 0);
  ASSERT_GT(blue_original.blue, 0);
  each_road({red.native(), blue.native()}, {{0, 0, 0}, {1, 0, 0}}, [&](const std::vector<Landed>& landed) {
    const Colours first = render(landed[0].file, landed[0].page), second = render(landed[1].file, landed[1].page);
    EXPECT_EQ(first.red, red_original.red);
    EXPECT_EQ(second.blue, blue_original.blue);
    // Red here would mean that the second page's field had taken the first form's default colour.
    EXPECT_EQ(second.red, 0);
  });
}

// ---- names --------------------------------------------------------------------------------------

// The names a content stream gives to Tf, as a reader decodes them.
std::set<std::string> fonts_named_by_contents(QPDFPageObjectHelper page) {
  // Operands come before their operator in a content stream, so the latest name seen when Tf
  // arrives is its font. In "/A#20B 14 Tf" the name is remembered, the 14 passes by without
  // replacing it, and Tf records "/A B".
  struct Collector : QPDFObjectHandle::ParserCallbacks {
    void handleObject(QPDFObjectHandle object) override {
      if (object.isOperator() && object.getOperatorValue() == "Tf" && last.isName()) names.insert(last.getName());
      if (object.isName()) last = object;
    }
    // The base class declares this as pure virtual, so it has to be defined even though nothing is
    // left to do at the end.
    void handleEOF() override {}
    QPDFObjectHandle last;
    std::set<std::string> names;
  } collector;
  page.parseContents(&collector);
  return collector.names;
}

TEST_F(ExportLookTest, ResourcesNamedWithHashAreStillFound) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // The resource dictionary writes #c3#a9t#e9 in lower case and the contents write it in upper
  // case; both decode to the same bytes, so the lookup must go by the decoded name. The escapes
  // also cover a space, parentheses, "#" itself and a lone byte E9 that is not valid UTF-8.
  const fs::path source =
      write("names.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R /Resources << /Font"
                          " << /#23Accepted 5 0 R /A#20B 5 0 R /#c3#a9t#e9 5 0 R /P#28#29 5 0 R >> >> >>",
                          "<< >>|1 0 0 rg BT /#23Accepted 14 Tf 2 46 Td (One) Tj /A#20B 14 Tf 0 -14 Td (Two) Tj"
                          " /#C3#A9t#E9 14 Tf 0 -14 Td (Six) Tj /P#28#29 14 Tf 0 -14 Td (Ten) Tj ET",
                          font});
  // These are the decoded forms. The letter t is no hexadecimal digit, so it ends the escape
  // before it and the literal holds the intended bytes.
  const std::set<std::string> names{"/#Accepted", "/A B", "/\xC3\xA9t\xE9", "/P()"};
  const int original = render(source, 1).red;
  ASSERT_GT(original, 0);
  each_road({source.native()}, {{0, 0, 0}}, [&](const std::vector<Landed>& landed) {
    QPDF pdf;
    pdf.processFile(landed[0].file.c_str());
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    // The dictionary and the contents are checked against the same set, because renaming on one
    // side only would leave the text without its font.
    EXPECT_EQ(page.getObjectHandle().getKey("/Resources").getKey("/Font").getKeys(), names);
    EXPECT_EQ(fonts_named_by_contents(page), names);
    // On disk the "#" must stay escaped. Written raw, "/#Accepted" would be read as the byte AC
    // followed by "cepted", a different name.
    EXPECT_NE(testing_support::read_text(landed[0].file).find("/#23Accepted"), std::string::npos);
    EXPECT_EQ(render(landed[0].file, 1).red, original);
  });
}

}  // namespace
}  // namespace vorlane::export_service
