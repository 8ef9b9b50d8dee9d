#include "filter/filter.h"

#include <gtest/gtest.h>

#include "lang/texttable.h"

namespace vellamor {
namespace {

class FilterTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFilter(); }
  void TearDown() override { ResetFilter(); }
};

struct ExtCase {
  const char* positive;
  const char* negative;
  const char* ext;
  bool admitted;
};

TEST_F(FilterTest, ExtensionAdmissionFollowsTheThreeLists) {
  const char* never = " exe dll com drv vxd 386 ocx sys inf ini lnk ";
  const ExtCase cases[] = {
      // Initial settings: everything but the never list, in any case, with or without dot.
      {"", "", ".txt", true},
      {"", "", "", true}, // no extension, no positive list
      {"", "", ".EXE", false},
      {"", "", "dll", false},
      {"", "", ".Lnk", false},
      {"", "", ".386", false},
      {"", "", ".exe2", true}, // whole words only: EXE2 is not EXE
      // A positive list: only its words; a typed dot never matches; no extension is out.
      {"jpg gif", "", ".JPG", true},
      {"jpg gif", "", ".gif", true},
      {"jpg gif", "", ".jpeg", false},
      {"jpg gif", "", "", false},
      {".jpg", "", ".jpg", false},
      {"JPG", "", ".jpg", true},
      // The never list wins over a positive list.
      {"exe", "", ".exe", false},
      // A negative list applies only without a positive list.
      {"", "bmp tmp", ".BMP", false},
      {"", "bmp tmp", ".tmp", false},
      {"", "bmp tmp", ".png", true},
      {"", "bmp tmp", "", true},
      {"jpg", "jpg", ".jpg", true},
      // Doubled blanks in a typed list do not admit names without extension.
      {"jpg  gif", "", "", false},
      {"jpg  gif", "", ".gif", true},
  };
  for (const ExtCase& c : cases) {
    StoreFilterSettings(0, kNoMaxSizeKB, c.positive, c.negative, never);
    EXPECT_EQ(ExtensionAdmitted(c.ext), c.admitted)
        << "positive '" << c.positive << "' negative '" << c.negative << "' ext '" << c.ext << "'";
  }
}

TEST_F(FilterTest, InitialSettingsAdmitEverySizeAndRefuseTheNeverList) {
  const FilterState& f = Filter();
  EXPECT_EQ(f.NeverKey, " EXE DLL COM DRV VXD 386 OCX SYS INF INI LNK ");
  EXPECT_FALSE(f.ImagesOnly);
  // 1 byte is 0 KiB; 2^31 - 1 bytes is 2,097,151 KiB; the largest maximum is no upper limit, so
  // a 12 GiB disk image is admitted too.
  EXPECT_TRUE(SizeAdmitted(0));
  EXPECT_TRUE(SizeAdmitted(2147483647 / 1024));
  EXPECT_TRUE(SizeAdmitted(std::int64_t{12} << 20));
  for (const char* ext :
       {".exe", ".DLL", ".com", ".drv", ".vxd", ".386", ".ocx", ".SyS", ".inf", ".ini", ".lnk"})
    EXPECT_FALSE(ExtensionAdmitted(ext)) << ext;
  // Any smaller maximum is a real limit.
  StoreFilterSettings(0, kNoMaxSizeKB - 1, "", "", "");
  EXPECT_TRUE(SizeAdmitted(kNoMaxSizeKB - 1));
  EXPECT_FALSE(SizeAdmitted(kNoMaxSizeKB));
}

TEST_F(FilterTest, SizeRangeIsInclusiveAndAnInvertedRangeAdmitsNothing) {
  StoreFilterSettings(10, 20, "", "", "");
  EXPECT_FALSE(SizeAdmitted(9));
  EXPECT_TRUE(SizeAdmitted(10));
  EXPECT_TRUE(SizeAdmitted(20));
  EXPECT_FALSE(SizeAdmitted(21));

  StoreFilterSettings(30, 20, "", "", "");
  for (std::int64_t kb : {0, 19, 20, 25, 30, 31, 2097151})
    EXPECT_FALSE(SizeAdmitted(kb)) << kb;
}

TEST_F(FilterTest, StoringDerivesKeysFromTrimmedTexts) {
  StoreFilterSettings(0, kNoMaxSizeKB, "  jpg Gif\t", " bmp ", " exe  bat ");
  const FilterState& f = Filter();
  EXPECT_EQ(f.PositiveExts, "jpg Gif");
  EXPECT_EQ(f.PositiveKey, " JPG GIF ");
  EXPECT_EQ(f.NegativeExts, "bmp");
  EXPECT_EQ(f.NegativeKey, ""); // not built while a positive list is set
  EXPECT_EQ(f.NeverKey, " EXE BAT ");

  StoreFilterSettings(0, kNoMaxSizeKB, "   ", "bmp", "");
  EXPECT_EQ(f.PositiveExts, "");
  EXPECT_EQ(f.PositiveKey, "");
  EXPECT_EQ(f.NegativeKey, " BMP ");
  // An emptied never list refuses nothing.
  EXPECT_TRUE(ExtensionAdmitted(".exe"));
}

TEST_F(FilterTest, DescriptionNamesTheListsInGerman) {
  EXPECT_EQ(FilterDescription(), "keine Filterung, d.h. alle Dateien prüfen");
  StoreFilterSettings(0, kNoMaxSizeKB, "jpg", "bmp", "exe");
  EXPECT_EQ(FilterDescription(), "jpg, NICHT bmp");
  StoreFilterSettings(0, kNoMaxSizeKB, "", "bmp tmp", "exe");
  EXPECT_EQ(FilterDescription(), "alle prüfen, AUSSER bmp tmp");
  StoreFilterSettings(5, 10, "jpg gif", "", "");
  EXPECT_EQ(FilterDescription(), "jpg gif"); // sizes and the never list are not described
}

TEST_F(FilterTest, ImageExtensionsAreForcedOnlyIntoAnEmptyListAndDroppedOnlyWhenExact) {
  ForceImageExtensions();
  EXPECT_EQ(Filter().PositiveExts, "jpg jpeg jpe gif bmp tif tiff png");
  EXPECT_EQ(Filter().PositiveKey, " JPG JPEG JPE GIF BMP TIF TIFF PNG ");
  DropImageExtensions();
  EXPECT_EQ(Filter().PositiveExts, "");
  EXPECT_EQ(Filter().PositiveKey, "");

  StoreFilterSettings(0, kNoMaxSizeKB, "jpg gif", "", "");
  ForceImageExtensions();
  EXPECT_EQ(Filter().PositiveExts, "jpg gif");
  DropImageExtensions();
  EXPECT_EQ(Filter().PositiveExts, "jpg gif");

  StoreFilterSettings(0, kNoMaxSizeKB, "JPG JPEG JPE GIF BMP TIF TIFF PNG", "", "");
  DropImageExtensions();
  EXPECT_EQ(Filter().PositiveExts, "");
  EXPECT_EQ(Filter().PositiveKey, "");
}

TEST_F(FilterTest, TextTableHoldsTheGermanDefaults) {
  const TQStringList* t = FilterTexts();
  EXPECT_EQ(MLText(t, 0), "FilterUnit");
  EXPECT_EQ(MLText(t, 3), "NICHT");
  // Text 4 names the image decoders (the Linux wording) and breaks its line at #13#.
  EXPECT_EQ(MLText(t, 4), "Die Bild-Decoder sind nicht verfügbar (für den Bildvergleich).\r"
                          "Bitte informiere dich auf der Vellamor Homepage über die Bild-Decoder");
}

TEST_F(FilterTest, ResetRestoresInitialValues) {
  StoreFilterSettings(1, 2, "a", "b", "c");
  Filter().ImagesOnly = true;
  ResetFilter();
  const FilterState& f = Filter();
  EXPECT_EQ(f.MinSizeKB, 0);
  EXPECT_EQ(f.MaxSizeKB, kNoMaxSizeKB);
  EXPECT_TRUE(f.PositiveExts.empty() && f.NegativeExts.empty());
  EXPECT_EQ(f.NeverKey, std::string(kDefaultNeverKey));
  EXPECT_FALSE(f.ImagesOnly);
}

} // namespace
} // namespace vellamor
