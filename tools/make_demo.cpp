// Writes the demo directory's tavrin.dat and longdesc.dat: a few dozen invented boards, every
// speed and software code among them, each with its description. Usage: make_demo [directory]
// (default "demo"). The phone numbers are in the 555-01xx range, which is never assigned.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "directory/data_file.h"
#include "drivers/failure.h"

namespace {

// One row of the demo table, kept as plain string pointers so that the whole table can be a
// compile-time constant. main copies each row into a BbsRecord and a LongDescRecord. The pointers
// must never be null, because Fits and main build std::string objects from them; text that is
// absent is written as "".
struct DemoBoard {
  const char* name;
  const char* city;
  const char* state;
  // Kept as text because not every speed is a number: some rows hold "V32" beside values such as
  // "2400".
  const char* maxBaud;
  // Ten digits with no punctuation, and different in every row, since main treats an empty result
  // from AppendEntry as a repeated number and stops.
  const char* phone;
  const char* bbsType;
  const char* enteredBy;
  // With the year last, these strings do not sort by date as text: "010390" is later than
  // "121589".
  const char* dateEntered;  // mmddyy
  // Give all three strings in every row, with "" for an unused one. A shorter list would still
  // compile but leave a null pointer at the end, which main would then pass to Fits.
  const char* lines[3];
};

// Rows are appended in the order they stand here, which is also the order of their dates, from
// "091589" to "012290". The last four digits of the phone numbers count up from 0101 to 0131, so
// the next free number is easy to see when a board is added.
constexpr DemoBoard kBoards[] = {
    {"Starlight Express",
     "Austin",
     "TX",
     "2400",
     "5125550101",
     "PCB",
     "Dana Whitfield",
     "091589",
     {"Twelve lines of fun since 1986. Huge shareware library, daily trivia",
      "and a friendly message base. New callers get 60 minutes on day one.", ""}},
    {"Night Owl Exchange",
     "Denver",
     "CO",
     "9600",
     "3035550102",
     "WWIV",
     "Marcus Bell",
     "092089",
     {"Open from dusk to dawn for the late crowd. WWIVnet mail, online games",
      "and a programming conference with C and Pascal sources.", ""}},
    {"The Lighthouse",
     "Portland",
     "ME",
     "1200",
     "2075550103",
     "RBBS",
     "Ellen Marsh",
     "092289",
     {"A quiet harbour for writers: poetry, short fiction and a weekly story",
      "contest. Single line, so please keep calls under 30 minutes.", ""}},
    {"Copper Kettle BBS",
     "Tucson",
     "AZ",
     "V32",
     "6025550104",
     "WCAT",
     "Ruben Ortega",
     "092689",
     {"Desert astronomy club board. Star charts, observing logs and GIFs",
      "from members' telescopes. Meetings posted every month.", ""}},
    {"Bayou Bits",
     "Baton Rouge",
     "LA",
     "2400",
     "5045550105",
     "QBBS",
     "Claire Thibodeaux",
     "100289",
     {"Cajun cooking recipes, Louisiana events and a lively swap shop.",
      "Echomail from a dozen regional conferences.", ""}},
    {"Prairie Wind",
     "Wichita",
     "KS",
     "300",
     "3165550106",
     "GAP",
     "Hank Lindqvist",
     "100489",
     {"Old-school board on an XT. Text files on farming, weather and ham", "radio.", ""}},
    {"Harbor Lights",
     "Seattle",
     "WA",
     "14400",
     "2065550107",
     "PCB",
     "Grace Kim",
     "100989",
     {"Four nodes, 600 megabytes online. Windows and OS/2 utilities,",
      "FidoNet and a Pacific Northwest hiking conference.", ""}},
    {"Iron Horse Depot",
     "Omaha",
     "NE",
     "4800",
     "4025550108",
     "OTHER",
     "Walt Brenner",
     "101189",
     {"Model railroading from HO to G scale: layouts, track plans and a",
      "buy-and-sell board. Runs home-grown software on a 286.", ""}},
    {"Peachtree Connection",
     "Atlanta",
     "GA",
     "19200",
     "4045550109",
     "WCAT",
     "Denise Carter",
     "101689",
     {"Business and job listings for the metro area, resume templates and",
      "a small-business forum. Dual standard modem on node 1.", ""}},
    {"Cactus Flats",
     "El Paso",
     "TX",
     "1200",
     "9155550110",
     "GAP",
     "Luis Ramirez",
     "101889",
     {"Bilingual board, English and Spanish. Border news, recipes and a", "games door collection.",
      ""}},
    {"Green Mountain Link",
     "Burlington",
     "VT",
     "2400",
     "8025550111",
     "RBBS",
     "Abby Fairbanks",
     "102389",
     {"Ski reports all winter, maple season updates in the spring and a",
      "craft fair calendar the rest of the year.", ""}},
    {"The Rusty Anchor",
     "Norfolk",
     "VA",
     "9600",
     "8045550112",
     "QBBS",
     "Tom Keating",
     "102589",
     {"Navy families welcome. Ship schedules, base news and pen pals for", "sailors at sea.",
      "Sysop is a retired chief; no flames tolerated."}},
    {"Silicon Prairie",
     "Dallas",
     "TX",
     "38400",
     "2145550113",
     "OTHER",
     "Priya Natarajan",
     "103089",
     {"Developers' board: Unix, networking and embedded systems. Usenet",
      "news feed and a source code archive updated nightly.", ""}},
    {"Boardwalk BBS",
     "Atlantic City",
     "NJ",
     "2400",
     "6095550114",
     "PCB",
     "Vinny Russo",
     "110189",
     {"Casino gossip, shore events and the best games doors on the coast.",
      "Trade wars tournament every Saturday night.", ""}},
    {"Great Lakes Net",
     "Cleveland",
     "OH",
     "V32",
     "2165550115",
     "WWIV",
     "Stan Kowalski",
     "110689",
     {"Fishing reports from Erie to Superior, boat classifieds and a", "weather radar GIF feed.",
      ""}},
    {"Sunshine Data",
     "Orlando",
     "FL",
     "9600",
     "4075550116",
     "GAP",
     "Maria Delgado",
     "110889",
     {"Family friendly, no adult areas. Homework help conference staffed",
      "by volunteer teachers, and theme park tips for visitors.", ""}},
    {"Redwood Retreat",
     "Eureka",
     "CA",
     "1200",
     "7075550117",
     "WWIV",
     "Jonah Pierce",
     "111389",
     {"Environmental news, forestry and a camping guide for the north",
      "coast. Slow but steady, running since 1984.", ""}},
    {"Motor City Modem",
     "Detroit",
     "MI",
     "14400",
     "3135550118",
     "RBBS",
     "Andre Wallace",
     "111589",
     {"Car talk: restoration tips, parts wanted, and a drag racing results",
      "board. Three nodes, ANSI graphics recommended.", ""}},
    {"High Desert Hub",
     "Albuquerque",
     "NM",
     "2400",
     "5055550119",
     "WCAT",
     "Rosa Begay",
     "112089",
     {"Southwest art and culture, hot air balloon fiesta photos and", "local music listings.", ""}},
    {"Bluegrass Board",
     "Lexington",
     "KY",
     "4800",
     "6065550120",
     "PCB",
     "Clay Hutchins",
     "112289",
     {"Horse racing form, banjo tablature and a genealogy conference",
      "with thousands of Kentucky family records.", ""}},
    {"Windy City Works",
     "Chicago",
     "IL",
     "19200",
     "3125550121",
     "QBBS",
     "Nora Quinlan",
     "112789",
     {"Big city board with eight lines. Sports debates, transit news,",
      "and the largest QWK mail hub in the Midwest.", ""}},
    {"Gateway Arch BBS",
     "St. Louis",
     "MO",
     "300",
     "3145550122",
     "OTHER",
     "Earl Dempsey",
     "120189",
     {"Runs on a Commodore with a hand-written host program. Blues",
      "history files and a river levels report.", ""}},
    {"Empire Terminal",
     "Albany",
     "NY",
     "38400",
     "5185550123",
     "PCB",
     "Judith Stern",
     "120489",
     {"State government documents, legislative calendars and a", "public-records search help desk.",
      ""}},
    {"Ozark Hollow",
     "Springfield",
     "MO",
     "2400",
     "4175550124",
     "GAP",
     "Billy Ray Tate",
     "120889",
     {"Fiddle tunes, float trip reports and a hunting and fishing", "regulations library.", ""}},
    {"Frontier Forum",
     "Cheyenne",
     "WY",
     "1200",
     "3075550125",
     "QBBS",
     "Karen Sorensen",
     "121289",
     {"Ranching, rodeo schedules and Old West history. Small but",
      "welcoming; the sysop answers chat most evenings.", ""}},
    {"Palmetto Point",
     "Charleston",
     "SC",
     "V32",
     "8035550126",
     "RBBS",
     "Miles Pinckney",
     "121589",
     {"Lowcountry history, hurricane preparedness files and a", "sailing club message area.", ""}},
    {"Twin Cities Relay",
     "Minneapolis",
     "MN",
     "9600",
     "6125550127",
     "WCAT",
     "Ingrid Olson",
     "010390",
     {"Winter survival guides, hockey talk and a large collection of",
      "educational software for schools.", ""}},
    {"Granite State Grid",
     "Manchester",
     "NH",
     "2400",
     "6035550128",
     "WWIV",
     "Paul Gagnon",
     "010890",
     {"Primary season politics every four years, hiking the White",
      "Mountains the rest of the time.", ""}},
    {"Sagebrush Station",
     "Reno",
     "NV",
     "14400",
     "7025550129",
     "OTHER",
     "Lena Marsh",
     "011290",
     {"Gaming odds, show listings and a trading post. Custom software", "with a fast file search.",
      ""}},
    {"Austin After Dark",
     "Austin",
     "TX",
     "9600",
     "5125550130",
     "PCB",
     "Dana Whitfield",
     "011790",
     {"Live music listings for Sixth Street, band classifieds and MIDI",
      "files. Sister board of Starlight Express.", ""}},
    {"Lone Star Lounge",
     "Houston",
     "TX",
     "2400",
     "7135550131",
     "WCAT",
     "Carlos Mendez",
     "012290",
     {"Space program news from the folks who live next door to it, plus", "oil patch job postings.",
      ""}},
};

// Measures text in bytes without its terminating zero, and the limit is inclusive: "Peachtree
// Connection" is exactly 20 characters and passes for a width of 20, while one more letter would
// fail. The text must not be null.
bool Fits(const char* text, std::size_t width) {
  return std::string(text).size() <= width;
}

}  // namespace

// Rebuilds both files from nothing, one board at a time, and stops at the first problem with exit
// status 1. Boards appended before that point stay in the files, so a failed run can leave a
// partial directory behind.
int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : "demo";
  // The directory must already exist, as it is not created here. Changing into it first is what
  // lets the later calls go without a path, and a wrong argument ends the run before any old file
  // is removed.
  if (chdir(dir) != 0) {
    std::perror(dir);
    return 1;
  }
  // The loop below only appends, so files from an earlier run have to go first; otherwise the same
  // phone numbers would be met again. The results are ignored because on a first run there is
  // nothing to remove.
  std::remove(tavrin::kDataFileName);
  std::remove(tavrin::kLongDescFileName);
  try {
    for (const DemoBoard& b : kBoards) {
      // A demo board that does not fit its fields would be stored cut; refuse it instead.
      if (!Fits(b.name, 20) || !Fits(b.city, 15) || !Fits(b.enteredBy, 32)) {
        std::fprintf(stderr, "make_demo: %s does not fit its fields\n", b.name);
        return 1;
      }
      // A new record for each board, so that no field carries over from the one before.
      tavrin::BbsRecord r;
      r.name = b.name;
      r.city = b.city;
      r.state = b.state;
      r.maxBaud = b.maxBaud;
      r.phone = b.phone;
      r.bbsType = b.bbsType;
      r.enteredBy = b.enteredBy;
      // Four spaces bring the six-digit date to ten characters: "091589" becomes "091589    ".
      r.dateEntered = std::string(b.dateEntered) + "    ";
      // The entry has to be appended before its description, because the reference number that
      // ties the two together comes from this call.
      const auto ref = tavrin::AppendEntry(r);
      // An empty result means that no entry was made, so there is no number to read; this check
      // must stay ahead of the use of *ref below.
      if (!ref) {
        std::fprintf(stderr, "make_demo: %s repeats a phone number\n", b.name);
        return 1;
      }
      tavrin::LongDescRecord d;
      // Links the description to the entry just appended. The number is taken from the result and
      // not counted here, so the loop needs no idea of how numbers are given out.
      d.refNumber = *ref;
      // The bound matches the size of DemoBoard::lines, and unused lines are copied too, as empty
      // strings.
      for (int i = 0; i < 3; ++i) {
        // Each line is measured by itself, since the text is already broken by hand in the table
        // and is not wrapped again here. A line of exactly kLineWidth characters is accepted.
        if (!Fits(b.lines[i], tavrin::LongDescRecord::kLineWidth)) {
          std::fprintf(stderr, "make_demo: a description line of %s is too long\n", b.name);
          return 1;
        }
        d.lines[i] = b.lines[i];
      }
      // Reached only when all three lines fit, so a description is appended whole or not at all.
      tavrin::AppendLongDesc(d);
    }
  } catch (const tavrin::RuntimeFailure& f) {
    // Covers a RuntimeFailure from either append call. The message gives only its code, not the
    // board that was being written.
    std::fprintf(stderr, "make_demo: error %d writing the directory files\n", f.code);
    return 1;
  }
  // Reached only after every row has been appended, so the size of the table, 31 at present, is
  // also the number of boards written. The directory is shown as it was given, relative to where
  // the program was started.
  std::printf("make_demo: %zu boards written to %s\n", std::size(kBoards), dir);
  return 0;
}
