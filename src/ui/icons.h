#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tesk {

// Material icons are named by the code points of the widget toolkit the screens were designed
// with; they are drawn with the Material icon font in assets/fonts through one table that maps
// each such code point to the glyph showing the same thing.
namespace icons {
inline constexpr char32_t kCheck = 0xE156;
inline constexpr char32_t kCheckCircle = 0xE159;
inline constexpr char32_t kCheckCircleOutline = 0xE15A;
inline constexpr char32_t kError = 0xE237;
inline constexpr char32_t kChevronRight = 0xE15F;
inline constexpr char32_t kClose = 0xE16A;
inline constexpr char32_t kCloseOutlined = 0xEF5A;
inline constexpr char32_t kAdd = 0xE047;
inline constexpr char32_t kRemove = 0xE516;
inline constexpr char32_t kInfo = 0xE33C;
inline constexpr char32_t kSystemUpdate = 0xF020B;
inline constexpr char32_t kInfoOutline = 0xE33D;
inline constexpr char32_t kSearch = 0xE567;
inline constexpr char32_t kShare = 0xE593;
inline constexpr char32_t kWifiNoInternet = 0xE5B5;
inline constexpr char32_t kRemoveModerator = 0xE51B;
inline constexpr char32_t kArrowBack = 0xE092;
inline constexpr char32_t kDoubleArrowDown = 0xF052F;
inline constexpr char32_t kDoubleArrowUp = 0xF0532;
inline constexpr char32_t kMenu = 0xE3DC;
// The second brand's share mark (an arrow out of a box, mirrored in right-to-left text).
inline constexpr char32_t kShareArrow = 0xE45C;
inline constexpr char32_t kPerson = 0xE491;
inline constexpr char32_t kPersonOutline = 0xE496;
inline constexpr char32_t kArrowForwardIos = 0xE09B;
inline constexpr char32_t kExpandLess = 0xE245;
inline constexpr char32_t kExpandMore = 0xE246;
// The menu icon of the routes "nodes" and "country".
inline constexpr char32_t kLocationOn = 0xE3AC;
inline constexpr char32_t kBadgeVip = 0xF006E;
inline constexpr char32_t kBadgeRegular = 0xF27D;
inline constexpr char32_t kBadgeFree = 0xF0063;
inline constexpr char32_t kPowerButton = 0xE4E3;
inline constexpr char32_t kTimer = 0xE662;
inline constexpr char32_t kAccessAlarm = 0xE038;
inline constexpr char32_t kDataUsage = 0xF691;
inline constexpr char32_t kTimelapse = 0xE660;
inline constexpr char32_t kContentCopy = 0xE190;
// The share actions' fallback marks: save the QR code, copy the link, copy the code.
inline constexpr char32_t kQrCode = 0xF8E4;
inline constexpr char32_t kLinkRounded = 0xF016A;
inline constexpr char32_t kCopy = 0xF673;
inline constexpr char32_t kVisibility = 0xE6BD;
inline constexpr char32_t kVisibilityOff = 0xE6BE;
inline constexpr char32_t kRefresh = 0xE514;
// The fallback of a payment method without its picture.
inline constexpr char32_t kPayment = 0xE482;

// The icons of the remote menus (the menu icon table and the external-link mark).
inline constexpr char32_t kStorefront = 0xE60C;
inline constexpr char32_t kToc = 0xE669; // mirrored in right-to-left text
inline constexpr char32_t kAccountBox = 0xE042;
inline constexpr char32_t kAccountCircle = 0xE043;
inline constexpr char32_t kManageAccounts = 0xF085E;
inline constexpr char32_t kUpgrade = 0xE694;
inline constexpr char32_t kShoppingBag = 0xF37D;
inline constexpr char32_t kShoppingCart = 0xE59C;
inline constexpr char32_t kCardGiftcard = 0xE13E;
// The account card's points mark: the second brand's, then the product brand's.
inline constexpr char32_t kPointsSecondBrand = 0xE389;
inline constexpr char32_t kPointsProductBrand = 0xE1A1;
inline constexpr char32_t kHistory = 0xEF7A;
inline constexpr char32_t kSmartphone = 0xE5C6;
inline constexpr char32_t kPhoneAndroid = 0xE4A3;
inline constexpr char32_t kPhoneInTalk = 0xE4A9;
inline constexpr char32_t kSupportAgent = 0xE621;
inline constexpr char32_t kForum = 0xF0B0;
inline constexpr char32_t kQuestionAnswer = 0xF00CF;
inline constexpr char32_t kApps = 0xE08F;
inline constexpr char32_t kSettingsApplications = 0xE581;
inline constexpr char32_t kSettings = 0xE57F;
inline constexpr char32_t kLanguage = 0xE366;
inline constexpr char32_t kDevicesOther = 0xF6A8;
inline constexpr char32_t kLogoutRounded = 0xF88B;
inline constexpr char32_t kLogout = 0xEAAC;
inline constexpr char32_t kLoginRounded = 0xF88A;
inline constexpr char32_t kLogin = 0xEAAB;
inline constexpr char32_t kHandyman = 0xE2F2;
inline constexpr char32_t kNotificationsActive = 0xE450;
inline constexpr char32_t kTouchApp = 0xE670;
inline constexpr char32_t kTelegram = 0xF0586;
inline constexpr char32_t kWeb = 0xE6DD;
inline constexpr char32_t kDomain = 0xF6DF;
inline constexpr char32_t kCloudDownload = 0xE172;
inline constexpr char32_t kLightbulb = 0xE37B;
inline constexpr char32_t kBugReport = 0xE115;
inline constexpr char32_t kLink = 0xF85A;
// The diagnostics panel's host test.
inline constexpr char32_t kNetworkPing = 0xF05BD;
// The store's checkout area.
inline constexpr char32_t kLocalOffer = 0xE39C;
inline constexpr char32_t kCancel = 0xE1B9;
inline constexpr char32_t kShoppingCartCheckout = 0xF037E;
} // namespace icons

struct MaterialGlyph {
    QString text;          // the glyph in the icon font; "" for a code point the table lacks
    bool mirrored = false; // drawn mirrored (right-to-left arrows, for example)
};

MaterialGlyph materialGlyph(char32_t codePoint);

// The icon font at a pixel size; loaded from the resources on first use.
QFont materialIconFont(int pixelSize);
// Whether the icon font loaded.
bool materialIconFontLoaded();

// The icon drawn at `size` logical pixels for the given device pixel ratio.
QPixmap materialIconPixmap(char32_t codePoint, int size, const QColor& colour,
                           qreal devicePixelRatio = 1.0);
QIcon materialIcon(char32_t codePoint, int size, const QColor& colour);

// A view showing one Material icon, centred in a square of its size.
class MaterialIconView : public QWidget {
    Q_OBJECT
public:
    MaterialIconView(char32_t codePoint, int size, const QColor& colour, QWidget* parent = nullptr);

    char32_t codePoint() const { return codePoint_; }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    void setCodePoint(char32_t codePoint);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t codePoint_;
    int size_;
    QColor colour_;
};

} // namespace tesk
