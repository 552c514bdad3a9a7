/*
 * Draws single-colour icons from a font, as pixmaps, multi-resolution icons or a small widget. A
 * caller's code point is translated through a fixed table by materialGlyph, and paintGlyph draws
 * the resulting character; the pixmap functions and MaterialIconView both go through it, so they
 * share the same lookup and mirroring. The font is loaded on first need and its family name is
 * kept for the life of the process. Because loading uses Qt's font database, the application
 * object must exist before an icon is drawn.
 */
#include "ui/icons.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>

namespace tesk {
namespace {

// One row of the lookup table. The two numbers belong to different sets and overlap: kAccessAlarm
// maps to glyph 0xE190, while 0xE190 as an input is kContentCopy and maps to 0xE14D. Passing a
// glyph number to materialGlyph can therefore show another icon.
struct GlyphEntry {
    // Needs 32 bits, since some keys lie above 0xFFFF, such as kSystemUpdate at 0xF020B.
    char32_t codePoint;
    // Has to fit one UTF-16 unit, because materialGlyph builds the text from a single QChar; a
    // larger constant in the table would not compile.
    char16_t glyph; // code point in the icon font
    bool mirrored;
};

// Code point named by the screens -> the icon font's glyph showing the same thing.
constexpr GlyphEntry kGlyphs[] = {
    {icons::kCheck, 0xE5CA, false},           // check
    {icons::kCheckCircle, 0xE86C, false},     // check_circle
    {icons::kChevronRight, 0xE5CC, false},    // chevron_right
    {icons::kClose, 0xE5CD, false},           // close (a cross)
    {icons::kCloseOutlined, 0xE5CD, false},   // close, outlined
    {icons::kAdd, 0xE145, false},             // add
    {icons::kRemove, 0xE15B, false},          // remove
    {icons::kInfo, 0xE88E, false},            // info
    {icons::kSystemUpdate, 0xE62A, false},    // system_update
    {icons::kInfoOutline, 0xE88F, false},     // info_outline
    {icons::kSearch, 0xE8B6, false},          // search
    {icons::kShare, 0xE80D, false},           // share
    {icons::kWifiNoInternet, 0xF066, false},  // wifi status bar, connected, no internet
    {icons::kRemoveModerator, 0xE9D4, false}, // shield with a minus: host not trusted
    {icons::kArrowBack, 0xE5C4, false},       // arrow_back
    {icons::kDoubleArrowDown, 0xEAD0, false}, // keyboard_double_arrow_down
    {icons::kDoubleArrowUp, 0xEACF, false},   // keyboard_double_arrow_up
    {icons::kMenu, 0xE5D2, false},            // menu
    {icons::kShareArrow, 0xE6B8, true},       // ios_share
    {icons::kPerson, 0xE7FD, false},          // person
    {icons::kPersonOutline, 0xE7FF, false},   // person_outline
    {icons::kArrowForwardIos, 0xE5E1, false}, // arrow_forward_ios
    {icons::kExpandLess, 0xE5CE, false},      // expand_less
    {icons::kExpandMore, 0xE5CF, false},      // expand_more
    {icons::kLocationOn, 0xE55F, false},      // location_on
    {icons::kBadgeVip, 0xE8D0, false},        // stars: the SVIP tier
    {icons::kBadgeRegular, 0xE838, false},    // star: the VIP tier
    {icons::kBadgeFree, 0xE83A, false},       // star_border: the free tiers
    {icons::kPowerButton, 0xE8AC, false},     // power_settings_new
    {icons::kTimer, 0xE425, false},           // timer
    {icons::kAccessAlarm, 0xE190, false},     // access_alarm
    {icons::kDataUsage, 0xE1AF, false},       // data_usage
    {icons::kTimelapse, 0xE422, false},       // timelapse
    {icons::kContentCopy, 0xE14D, false},     // content_copy
    {icons::kQrCode, 0xEF6B, false},          // qr_code
    {icons::kLinkRounded, 0xE157, false},     // link
    {icons::kCopy, 0xE14D, false},            // content_copy
    {icons::kVisibility, 0xE8F4, false},      // visibility
    {icons::kVisibilityOff, 0xE8F5, false},   // visibility_off
    {icons::kRefresh, 0xE5D5, false},         // refresh
    {icons::kPayment, 0xE8A1, false},         // payment
    // The menu icons.
    {icons::kStorefront, 0xEA12, false},           // storefront
    {icons::kToc, 0xE8DE, true},                   // toc
    {icons::kAccountBox, 0xE851, false},           // account_box
    {icons::kAccountCircle, 0xE853, false},        // account_circle
    {icons::kManageAccounts, 0xF02E, false},       // manage_accounts
    {icons::kUpgrade, 0xF0FB, false},              // upgrade
    {icons::kShoppingBag, 0xF1CC, false},          // shopping_bag
    {icons::kShoppingCart, 0xE8CC, false},         // shopping_cart
    {icons::kCardGiftcard, 0xE8F6, false},         // card_giftcard
    {icons::kHistory, 0xE889, false},              // history
    {icons::kSmartphone, 0xE32C, false},           // smartphone
    {icons::kPhoneAndroid, 0xE324, false},         // phone_android
    {icons::kPhoneInTalk, 0xE61D, false},          // phone_in_talk
    {icons::kSupportAgent, 0xF0E2, false},         // support_agent
    {icons::kForum, 0xE0BF, false},                // forum
    {icons::kQuestionAnswer, 0xE8AF, false},       // question_answer
    {icons::kApps, 0xE5C3, false},                 // apps
    {icons::kSettingsApplications, 0xE8B9, false}, // settings_applications
    {icons::kSettings, 0xE8B8, false},             // settings
    {icons::kLanguage, 0xE894, false},             // language
    {icons::kDevicesOther, 0xE337, false},         // devices_other
    {icons::kLogoutRounded, 0xE9BA, false},        // logout
    {icons::kLogout, 0xE9BA, false},               // logout
    {icons::kLoginRounded, 0xEA77, false},         // login
    {icons::kLogin, 0xEA77, false},                // login
    {icons::kHandyman, 0xF10B, false},             // handyman
    {icons::kNotificationsActive, 0xE7F7, false},  // notifications_active
    {icons::kTouchApp, 0xE913, false},             // touch_app
    {icons::kTelegram, 0xE163, false},             // send: the font has no telegram mark
    {icons::kWeb, 0xE051, false},                  // web
    {icons::kDomain, 0xE7EE, false},               // domain
    {icons::kCloudDownload, 0xE2C0, false},        // cloud_download
    {icons::kLightbulb, 0xE0F0, false},            // lightbulb
    {icons::kBugReport, 0xE868, false},            // bug_report
    {icons::kLink, 0xE157, false},                 // link
    {icons::kNetworkPing, 0xE640, false},          // network_check
    {icons::kLocalOffer, 0xE54E, false},           // local_offer
    {icons::kCancel, 0xE5C9, false},               // cancel
    {icons::kShoppingCartCheckout, 0xEB88, false}, // shopping_cart_checkout
    // The payment status marks.
    {icons::kCheckCircleOutline, 0xE92D, false}, // check_circle_outline
    {icons::kError, 0xE000, false},              // error
    // The daily check-in's marks.
    {0xE158, 0xE835, false}, // check_box_outline_blank
    {0xEF46, 0xE834, false}, // check_box
};

// Empty until loadFont succeeds. The function-local static is built on first call, so it does not
// depend on the initialisation order of other files.
QString& fontFamily() {
    static QString family;
    return family;
}

// The lambda runs once and its result is kept, so a failure is remembered too and later calls do
// not try again.
bool loadFont() {
    static const bool loaded = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        // Qt reports a font it could not load with -1.
        if (id < 0)
            return false;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            return false;
        // The name comes from the font itself, so replacing the font file needs no change to a
        // name here.
        fontFamily() = families.first();
        return true;
    }();
    return loaded;
}

} // namespace

// Searches the table from the top and returns the first match. An unlisted code point gives empty
// text, which paintGlyph takes as nothing to draw.
MaterialGlyph materialGlyph(char32_t codePoint) {
    for (const GlyphEntry& entry : kGlyphs) {
        if (entry.codePoint == codePoint)
            return {QString(QChar(entry.glyph)), entry.mirrored};
    }
    return {};
}

// Asking also triggers the load if nothing has needed the font yet.
bool materialIconFontLoaded() {
    return loadFont();
}

QFont materialIconFont(int pixelSize) {
    // Must come before fontFamily() is read, as it fills that name. After a failed load the name
    // is empty and Qt chooses a font itself.
    loadFont();
    QFont font(fontFamily());
    // QFont accepts only pixel sizes above zero, so 0 or a negative size becomes 1.
    font.setPixelSize(std::max(1, pixelSize));
    // Keeps Qt from taking a character missing in this font from another one, where the same
    // private code point may show something unrelated.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Draws one glyph centred in `area` and leaves the painter's state as it found it. An unknown code
// point returns before save(), so save and restore stay paired.
static void paintGlyph(QPainter& painter, const QRectF& area, char32_t codePoint, int size,
                       const QColor& colour) {
    const MaterialGlyph glyph = materialGlyph(codePoint);
    if (glyph.text.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(size));
    painter.setPen(colour);
    if (glyph.mirrored) {
        // Flips around the centre of the area instead of the origin; the steps act on a point in
        // reverse order. In an area 24 wide, x = 4 moves to -8, is flipped to 8 and moved back to
        // 20. Without the two translations the glyph would land outside the area.
        painter.translate(area.center());
        painter.scale(-1, 1);
        painter.translate(-area.center());
    }
    painter.drawText(area, Qt::AlignCenter, glyph.text);
    painter.restore();
}

QPixmap materialIconPixmap(char32_t codePoint, int size, const QColor& colour,
                           qreal devicePixelRatio) {
    // Allocated in device pixels: size 24 at ratio 1.5 gives 36 by 36.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter is opened, so that drawing uses logical units and the rectangle below
    // stays `size` by `size` at each ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so the area around the glyph has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, QRectF(0, 0, size, size), codePoint, size, colour);
    return pixmap;
}

// Holds three renderings, 24, 36 and 48 pixels wide for size 24, so QIcon can pick one near the
// screen's ratio instead of enlarging the smallest.
QIcon materialIcon(char32_t codePoint, int size, const QColor& colour) {
    QIcon icon;
    for (qreal ratio : {1.0, 1.5, 2.0})
        icon.addPixmap(materialIconPixmap(codePoint, size, colour, ratio));
    return icon;
}

MaterialIconView::MaterialIconView(char32_t codePoint, int size, const QColor& colour,
                                   QWidget* parent)
    : QWidget(parent), codePoint_(codePoint), size_(size), colour_(colour) {
    // The widget stays as large as the glyph, so paintEvent can use the whole rect as the drawing
    // area.
    setFixedSize(size, size);
}

void MaterialIconView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void MaterialIconView::setCodePoint(char32_t codePoint) {
    codePoint_ = codePoint;
    update();
}

void MaterialIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted straight onto the widget without a pixmap in between, so Qt applies the screen's
    // pixel ratio.
    paintGlyph(painter, QRectF(rect()), codePoint_, size_, colour_);
}

} // namespace tesk
