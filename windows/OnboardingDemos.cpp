/*
 * Draws the guide's five animated pictures and plays them in a widget. Each picture is a function
 * of time: the timing helpers turn seconds into positions and opacities, and paint() draws that
 * moment. OnboardingDemoView feeds the chosen picture the environment's clock and adds what needs
 * memory: the springs and the previous greeting. Its onFrame() starts a spring when a state
 * derived from the time flips, then followClock() asks for the next frame, and paintEvent() draws
 * it. The static caches of text heights and blurred text have no lock, so painting belongs to one
 * thread.
 */
#include "windows/OnboardingDemos.h"

#include "windows/OnboardingSymbols.h"
#include "theme/KeptPicture.h"
#include "theme/KorvaneTheme.h"
#include "theme/Shadows.h"
#include "theme/Symbols.h"
#include "reading/TextLayout.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace korvane {

namespace demo {

// The share of the way from `a` to `b` that `t` has covered, held at 0 before and at 1 after:
// ramp(1.7, 1.1, 2.3) is 0.5. `b` must be greater than `a`, since equal ends would divide by zero.
double ramp(double t, double a, double b)
{
    return std::clamp((t - a) / (b - a), 0.0, 1.0);
}

// Starts and ends with no speed: 0.25 gives 0.15625, 0.5 gives 0.5. Beyond 0 and 1 the cubic turns
// back, so it is given the clamped result of ramp().
double smoothstep(double x)
{
    return x * x * (3 - 2 * x);
}

// std::fmod keeps the sign of its first argument, so a time before zero is moved up by one period:
// −1 in a loop of 7 seconds becomes 6.
double loopTime(double referenceTime, double period)
{
    const double t = std::fmod(referenceTime, period);
    return t < 0 ? t + period : t;
}

// Swings between two values, one `duration` per crossing, so a round trip takes two. Even
// crossings run from first to second, odd ones back, and the curve is applied afresh to each. With
// 0.8, 2.0 and a duration of 1.6, an elapsed time of 2.4 is 1.5 crossings: crossing 1, half its
// time gone, on the way from 2.0 back to 0.8.
double phaseLoop(double elapsed, double first, double second, const CubicBezier& curve, double duration)
{
    if (duration <= 0 || elapsed <= 0)
        return first;
    const double changes = elapsed / duration;
    const auto change = static_cast<long long>(std::floor(changes));
    const double progress = curve.valueAt(changes - double(change));
    const bool towardsSecond = change % 2 == 0;
    const double from = towardsSecond ? first : second;
    const double to = towardsSecond ? second : first;
    return from + (to - from) * progress;
}

WelcomeTiming WelcomeTiming::at(double t)
{
    WelcomeTiming timing;
    timing.pressed = t > 0.3 && t < 2.1;
    timing.grow = smoothstep(ramp(t, 1.1, 2.3));
    timing.scanning = t > 2.4 && t < 3.5;
    // The fade-in times the fade-out: 0.5 at 3.85 as the text comes, 1 from 4.1 to 6.3, and 0.5
    // again at 6.55 as it goes.
    timing.shown = smoothstep(ramp(t, 3.6, 4.1)) * (1 - smoothstep(ramp(t, 6.3, 6.8)));
    timing.selectionOpacity = t < 6.6 && timing.grow > 0 ? 1 : 0;
    return timing;
}

namespace {

// Seconds from `t` to the next change of a loop of `period` seconds that moves during `moving`
// and changes at once at `instants`; 0 inside a moving span.
double untilLoopChange(double t, double period, std::initializer_list<std::pair<double, double>> moving,
                       std::initializer_list<double> instants)
{
    // Starts from the loop's end as the farthest candidate and lowers it to the nearest later
    // start or instant. In the welcome loop t = 5 gives 6.3 − 5 = 1.3, and t = 1.5 gives 0 because
    // the selection is growing. A span includes its start but not its end, and an instant equal to
    // `t` counts as past.
    double next = period;
    for (const auto& [from, to] : moving) {
        if (t >= from && t < to)
            return 0;
        if (from > t)
            next = std::min(next, from);
    }
    for (const double instant : instants)
        if (instant > t)
            next = std::min(next, instant);
    // At the loop's end it begins again, which may be a change of its own.
    return next - t;
}

} // namespace

// `t` must already be folded into the loop. The seconds repeat those in at(), and the two have to
// be changed together: a moment missing here would be drawn late, at the next one listed.
double WelcomeTiming::untilChange(double t)
{
    // The caps go down at 0.3 and up at 2.1; the selection vanishes at 6.6 while the text fades.
    return untilLoopChange(t, period, {{1.1, 2.3}, {2.4, 3.5}, {3.6, 4.1}, {6.3, 6.8}}, {0.3, 2.1, 6.6});
}

// The pointer's way from 0.4 to 2.0 is the one moving span. The slide of the switch is not listed,
// since the view plays it as a spring, which brings its own frames.
double SystemSettingsTiming::untilChange(double t)
{
    // The pointer presses from 2.0 to 2.3, the switch turns on at 2.2 and off at 4.7, and the
    // pointer jumps back at the loop's end.
    return untilLoopChange(t, period, {{0.4, 2.0}}, {2.0, 2.2, 2.3, 4.7});
}

// The next multiple of wordDuration after `s`, or the loop's end if that comes first. With words
// of 2 seconds, s = 3 would give 4 − 3 = 1. Exactly on a boundary the next one counts, so the
// answer is not 0.
double GreetingTiming::untilChange(double s)
{
    const double next = (std::floor(s / wordDuration) + 1) * wordDuration;
    return std::min(next, period) - s;
}

// The switch turns on at 2.2, while the pointer still presses. `granted` holds the switch on
// throughout but leaves travel and press as they are; lookAt() hides the pointer in that case.
SystemSettingsTiming SystemSettingsTiming::at(double t, bool granted)
{
    SystemSettingsTiming timing;
    timing.travel = smoothstep(ramp(t, 0.4, 2.0));
    timing.clicking = t > 2.0 && t < 2.3;
    timing.on = granted || (t > 2.2 && t < 4.7);
    return timing;
}

// With fewer words than the loop has turns, the last word stays for the rest of the loop. `s` must
// not be negative, which loopTime() sees to, since floor would then give a negative index.
int GreetingTiming::index(double s, int wordCount, bool reduceMotion)
{
    if (reduceMotion || wordCount <= 0)
        return 0;
    return std::min(wordCount - 1, int(std::floor(s / wordDuration)));
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// Each detail begins with a space because paintMenu() draws it directly after the name.
const MenuCard& spanishMenu()
{
    static const MenuCard menu{
        u"Casa Marisol · Menú del día"_s,
        {
            {u"Sopa de ajo"_s, u" con huevo poché"_s, u"6,50 €"_s},
            {u"Paella valenciana"_s, u" de pollo y conejo"_s, u"14,90 €"_s},
            {u"Merluza a la plancha"_s, u" con verduras de temporada"_s, u"13,50 €"_s},
            {u"Tarta de queso"_s, u" casera"_s, u"5,00 €"_s},
        },
        u"Pan, bebida y postre incluidos"_s,
    };
    return menu;
}

// The same dishes in the same order at the same prices as in spanishMenu(). A dish changed in one
// has to be changed in the other for the two to remain one card in two languages.
const MenuCard& englishMenu()
{
    static const MenuCard menu{
        u"Casa Marisol · Lunch menu"_s,
        {
            {u"Garlic soup"_s, u" with a poached egg"_s, u"6,50 €"_s},
            {u"Valencian paella"_s, u" with chicken and rabbit"_s, u"14,90 €"_s},
            {u"Grilled hake"_s, u" with seasonal vegetables"_s, u"13,50 €"_s},
            {u"Cheesecake"_s, u" made in the house"_s, u"5,00 €"_s},
        },
        u"Bread, a drink and dessert included"_s,
    };
    return menu;
}

// Empty `sources` set no limit; otherwise the menu's language must be among them. It must also
// differ from the target, or there would be nothing to translate: into Spanish, with no limit, the
// English menu is picked. Where neither language qualifies, the Spanish one is still returned, so
// there is a menu in any case.
const MenuCard& sampleMenuInto(const platform::Language& target, const QList<platform::Language>& sources)
{
    const platform::Language spanish = platform::Language::fromIdentifier(u"es"_s);
    const platform::Language english = platform::Language::fromIdentifier(u"en"_s);
    const auto reaches = [&](const platform::Language& source) {
        return !source.isSameLanguage(target) && (sources.isEmpty() || platform::containsLanguage(sources, source));
    };
    if (!reaches(spanish) && reaches(english))
        return englishMenu();
    return spanishMenu();
}

QColor sampleInk()
{
    return QColor::fromRgbF(0.17f, 0.13f, 0.09f);
}

const QStringList& greetingWords()
{
    static const QStringList words{u"Guten Morgen"_s, u"Bonjour"_s, u"Buenos días"_s, u"おはよう"_s, u"Buongiorno"_s};
    return words;
}

namespace {

// In the order the picture prefers them.
const QList<std::pair<QString, QString>>& goodMornings()
{
    // greetingsInto() stops at five words, so early rows win over later ones. Several languages
    // share a greeting, such as “Dobro jutro” in four rows; the repeats are dropped there, not
    // here.
    static const QList<std::pair<QString, QString>> greetings{
        {u"fr"_s, u"Bonjour"_s},       {u"es"_s, u"Buenos días"_s},    {u"it"_s, u"Buongiorno"_s},
        {u"pt"_s, u"Bom dia"_s},       {u"ca"_s, u"Bon dia"_s},        {u"gl"_s, u"Bos días"_s},
        {u"en"_s, u"Good morning"_s},  {u"eo"_s, u"Bonan matenon"_s},  {u"eu"_s, u"Egun on"_s},
        {u"oc"_s, u"Bon jorn"_s},      {u"ro"_s, u"Bună dimineața"_s}, {u"ast"_s, u"Bonos díes"_s},
        {u"nl"_s, u"Goedemorgen"_s},   {u"af"_s, u"Goeiemôre"_s},      {u"sv"_s, u"God morgon"_s},
        {u"da"_s, u"Godmorgen"_s},     {u"nb"_s, u"God morgen"_s},     {u"nn"_s, u"God morgon"_s},
        {u"is"_s, u"Góðan daginn"_s},  {u"hr"_s, u"Dobro jutro"_s},    {u"sr"_s, u"Dobro jutro"_s},
        {u"bs"_s, u"Dobro jutro"_s},   {u"sl"_s, u"Dobro jutro"_s},    {u"mk"_s, u"Добро утро"_s},
        {u"bg"_s, u"Добро утро"_s},    {u"ru"_s, u"Доброе утро"_s},    {u"uk"_s, u"Доброго ранку"_s},
        {u"be"_s, u"Добрай раніцы"_s}, {u"pl"_s, u"Dzień dobry"_s},    {u"id"_s, u"Selamat pagi"_s},
        {u"ms"_s, u"Selamat pagi"_s},  {u"br"_s, u"Demat"_s},
    };
    return greetings;
}

} // namespace

// Gives nothing for a language without a code or without a row in the table. Norwegian under the
// general code “no” takes the “nb” row.
std::optional<QString> goodMorningIn(const platform::Language& language)
{
    const auto code = language.languageCode();
    if (!code)
        return std::nullopt;
    for (const auto& [greetingCode, greeting] : goodMornings())
        if (greetingCode == *code || (greetingCode == u"nb" && *code == u"no"))
            return greeting;
    return std::nullopt;
}

// Collects the sources' greetings in the table's order and pairs them with the target's own. A
// greeting that equals the target's or is already in the list is skipped: into Croatian from
// Serbian and French, “Bonjour” alone remains. Unlike in sampleMenuInto(), empty `sources` match
// no language and lead to the fallback pair.
Greetings greetingsInto(const platform::Language& target, const QList<platform::Language>& sources)
{
    constexpr qsizetype shownWords = 5;
    Greetings greetings;
    if (const auto own = goodMorningIn(target)) {
        for (const auto& [code, greeting] : goodMornings()) {
            const platform::Language language = platform::Language::fromIdentifier(code);
            const bool reaches = std::ranges::any_of(
                sources, [&](const platform::Language& source) { return source.isSameLanguage(language); });
            if (reaches && !language.isSameLanguage(target) && greeting != *own && !greetings.words.contains(greeting))
                greetings.words.append(greeting);
            if (greetings.words.size() == shownWords)
                break;
        }
        greetings.greeting = *own;
    }
    // Covers a target without a greeting as well as sources that gave no word. The pair replaces
    // the target's own greeting too, so that word and greeting are known to be in different
    // languages.
    if (greetings.words.isEmpty())
        return {{u"Buenos días"_s}, u"Good morning"_s};
    return greetings;
}

namespace {

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor white(double opacity)
{
    return rgb(1, 1, 1, opacity);
}

// The style hint makes Qt look for another serif font where DejaVu Serif is not installed.
QFont font(double points, QFont::Weight weight = QFont::Normal, bool serif = false)
{
    QFont f = fontFromPoints(points, weight);
    if (serif) {
        f.setFamily(u"DejaVu Serif"_s);
        f.setStyleHint(QFont::Serif);
    }
    return f;
}

void strokeRoundedInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width)
{
    strokeInside(painter, ChromeShape::roundedRect(rect, radius), color, width);
}

// Wrapped text's height at a width; kept, since the pictures draw the same texts every frame.
double wrappedHeight(const QString& text, const QFont& f, double width)
{
    static QHash<QString, double> heights;
    const QString key = u"%1|%2|%3"_s.arg(text, f.key()).arg(width);
    if (const auto found = heights.constFind(key); found != heights.constEnd())
        return *found;
    // The table is emptied once it has grown past 256 entries, since each new width of the view
    // adds new keys. Texts still in use are measured again on the next frame.
    if (heights.size() > 256)
        heights.clear();
    const double height = QFontMetricsF(f).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    heights.insert(key, height);
    return height;
}

// The glow is painted first, so that the cap covers its middle. Pen, brush and font are left
// changed, which is why the caller draws the caps within its own save and restore.
void drawCap(QPainter& painter, const QRectF& cap, const QString& text, bool lit)
{
    if (lit)
        paintShadow(painter, ChromeShape::roundedRect(cap, 8).path(), KorvaneTheme::accentGlow(), 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit ? KorvaneTheme::accent() : rgb(0.14, 0.16, 0.21));
    painter.drawRoundedRect(cap, 8, 8);
    strokeRoundedInside(painter, cap, 8, white(0.16), 1);
    painter.setPen(KorvaneTheme::textPrimary());
    painter.setFont(font(15, QFont::DemiBold));
    painter.drawText(cap, Qt::AlignCenter, text);
}

// The English paragraph blurred by `radius`, drawn at `rect`. The paragraph's picture at each step
// of the blur is kept: while the picture moves, the text itself stands still.
void drawBlurredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& f, const QColor& color,
                     double radius, double opacity)
{
    if (opacity <= 0)
        return;
    // Quarter-pixel steps of blur look the same as any blur between them.
    const double step = std::round(radius * 4) / 4;
    // The margin gives the blur room to spread past the text on each side. A radius of 2.6 becomes
    // a step of 2.5 and a margin of 5; radius 0 gives neither margin nor blur.
    const int margin = int(std::ceil(step * 2));
    const double scale = devicePixelRatioOf(painter);
    // Names what the pixels depend on. The opacity is left out because it is applied when the
    // picture is copied, so frames that differ in opacity alone share one picture.
    const QString key = u"%1|%2|%3|%4|%5|%6|%7"_s.arg(text, f.key(), color.name(QColor::HexArgb))
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(scale)
                            .arg(step);
    static QCache<QString, QImage> pictures(qsizetype{16} * 1024 * 1024);
    QImage* picture = pictures.object(key);
    QImage unkept;
    if (!picture) {
        auto image = std::make_unique<QImage>(
            QSizeF((rect.width() + 2 * margin) * scale, (rect.height() + 2 * margin) * scale).toSize(),
            QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(scale);
        image->fill(Qt::transparent);
        {
            // The braces end this painter before the blur works on the image's pixels.
            QPainter p(image.get());
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(f);
            p.setPen(color);
            p.drawText(QRectF(margin, margin, rect.width(), rect.height()),
                       Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        }
        if (step > 0)
            blurImage(*image, step * scale);
        image->setDevicePixelRatio(scale);
        const qsizetype cost = image->sizeInBytes();
        // QCache takes ownership in insert() and deletes at once an object that costs more than
        // the whole budget, here 16 MiB of image bytes. Such a picture is moved to `unkept`
        // instead, which lives until the end of the call.
        if (cost <= pictures.maxCost()) {
            picture = image.get();
            pictures.insert(key, image.release(), cost);
        } else {
            unkept = std::move(*image);
            picture = &unkept;
        }
    }
    painter.save();
    // Multiplied, so that an opacity the caller has set still counts.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(rect.topLeft() - QPointF(margin, margin), *picture);
    painter.restore();
}

} // namespace

double WelcomeDemo::pictureTime(double referenceTime) const
{
    return reduceMotion ? WelcomeTiming::frozenTime : loopTime(referenceTime, WelcomeTiming::period);
}

// `t` is a time within the loop, as pictureTime() returns it. The layers go from back to front:
// page, paragraphs, scan strip, selection, key caps.
void WelcomeDemo::paint(QPainter& painter, const QRectF& rect, double t) const
{
    const WelcomeTiming timing = WelcomeTiming::at(t);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Spanish into English: a pair every install can download.
    const QString kicker = u"NOTICIAS LOCALES"_s;
    const QString headline = u"Nueva línea de autobús a la estación"_s;
    const QString spanish =
        u"Desde la primavera, los autobuses pasan cada diez minutos. La ciudad planea además nuevas paradas en el "
        u"mercado."_s;
    const QString english = u"From spring, buses run every ten minutes. The city also plans new stops at the market."_s;
    QFont kickerFont = font(10, QFont::Bold);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QFont headlineFont = font(20, QFont::Bold, true);
    const QFont paragraphFont = font(15, QFont::Normal, true);
    const QColor ink = rgb(0.1, 0.12, 0.15);

    const double width = rect.width() - 56;
    const double kickerHeight = QFontMetricsF(kickerFont).height();
    const double headlineHeight = QFontMetricsF(headlineFont).height();
    // Room for the longer of the two texts, and at least 44, so that the block keeps its place
    // when one language gives way to the other.
    const double paragraphHeight = std::max(
        44.0, std::max(wrappedHeight(spanish, paragraphFont, width), wrappedHeight(english, paragraphFont, width)));
    const double total = kickerHeight + 8 + headlineHeight + 8 + paragraphHeight;
    const double top = (rect.height() - total) / 2;
    // The page and its headlines stand still: drawn once, copied on every frame.
    const double scale = devicePixelRatioOf(painter);
    // The key needs no text, since kicker and headline are fixed here, and size and scale are
    // passed beside it. The picture has its own origin at 0, 0, so the paragraph's place is worked
    // out again below with the offset of `rect`.
    const QImage page = keptPicture(u"welcome"_s, rect.size(), scale, [&](QPainter& p) {
        p.fillRect(QRectF(QPointF(0, 0), rect.size()), rgb(0.965, 0.957, 0.937));
        double y = top;
        p.setFont(kickerFont);
        p.setPen(rgb(0.54, 0.5, 0.42));
        p.drawText(QRectF(28, y, width, kickerHeight), Qt::AlignLeft | Qt::AlignVCenter, kicker);
        y += kickerHeight + 8;
        p.setFont(headlineFont);
        p.setPen(ink);
        p.drawText(QRectF(28, y, width, headlineHeight), Qt::AlignLeft | Qt::AlignVCenter, headline);
    });
    painter.drawImage(rect.topLeft(), page);
    const double x = rect.left() + 28;
    const double y = rect.top() + top + kickerHeight + 8 + headlineHeight + 8;

    const QRectF paragraph(x, y, width, paragraphHeight);
    // The two languages cross-fade. At shown = 0.5 both are half opaque, the Spanish sharp and the
    // English with a blur of 2.5; at 1 the Spanish is gone and the English is sharp.
    drawBlurredText(painter, paragraph, spanish, paragraphFont, ink, 0, 1 - timing.shown);
    drawBlurredText(painter, paragraph, english, paragraphFont, ink, 5 * (1 - timing.shown), timing.shown);

    if (timing.scanning) {
        painter.save();
        painter.setClipRect(paragraph);
        // The strip's middle crosses 520 points in the scan's 1.1 seconds: 260 left of the centre
        // at 2.4, on it at 2.95, 260 right of it at 3.5. The clip hides what reaches past the
        // paragraph.
        const double centre = paragraph.center().x() + (t - 2.4) * 520 / 1.1 - 260;
        const QRectF strip(centre - 60, paragraph.top(), 120, paragraph.height());
        QLinearGradient gradient(strip.topLeft(), strip.topRight());
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, KorvaneTheme::withOpacity(KorvaneTheme::accentLight(), 0.45));
        gradient.setColorAt(1, Qt::transparent);
        painter.fillRect(strip, gradient);
        painter.restore();
    }

    if (timing.selectionOpacity > 0) {
        const QRectF full = paragraph.adjusted(-8, -8, 8, 8);
        // Width and height grow together from the top-left corner, as in a drag. A selection of a
        // point or less is skipped below, as it has no room for the outline.
        const QRectF selection(full.topLeft(), full.size() * timing.grow);
        if (selection.width() > 1 && selection.height() > 1) {
            paintBorderGlow(painter, selection, 2, 5, KorvaneTheme::accentGlow(), 8);
            strokeRoundedInside(painter, selection, 5, KorvaneTheme::accent(), 2);
        }
    }

    // The key caps in the top-trailing corner: all sink while pressed, the last one lights up.
    const QFontMetricsF capMetrics(font(15, QFont::DemiBold));
    // The caps are laid out from the right edge leftwards, so the loop starts at the last key. A
    // cap is at least 34 wide, with 6 between neighbours. With no keys the index starts at −1 and
    // nothing is drawn.
    double capX = rect.right() - 14;
    for (qsizetype i = keys.size() - 1; i >= 0; --i) {
        const double capWidth = std::max(34.0, capMetrics.horizontalAdvance(keys[i]) + 14);
        capX -= capWidth;
        const QRectF cap(capX, rect.top() + 14 + (timing.pressed ? 2 : 0), capWidth, 34);
        drawCap(painter, cap, keys[i], timing.pressed && i == keys.size() - 1);
        capX -= 6;
    }
    painter.restore();
}

double SystemSettingsDemo::pictureTime(double referenceTime) const
{
    return isStill() ? SystemSettingsTiming::frozenTime : loopTime(referenceTime, SystemSettingsTiming::period);
}

// The loop's look at `t`, with the switch at one end or the other. The slide between the ends
// comes from the view's spring, which replaces switchPosition while it runs.
SystemSettingsLook SystemSettingsDemo::lookAt(double t) const
{
    const SystemSettingsTiming timing = SystemSettingsTiming::at(t, granted);
    return {timing.on ? 1.0 : 0.0, timing.travel, timing.clicking, granted ? 0.0 : 1.0};
}

void SystemSettingsDemo::paint(QPainter& painter, const QRectF& rect, double t) const
{
    paint(painter, rect, lookAt(t));
}

void SystemSettingsDemo::paint(QPainter& painter, const QRectF& rect, const SystemSettingsLook& look) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desktop(rect.topLeft(), rect.bottomLeft());
    desktop.setColorAt(0, rgb(0.08, 0.09, 0.13));
    desktop.setColorAt(1, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.25));
    painter.fillRect(rect, desktop);

    // The bottom edge lies 12 points below the picture, so the window runs out of view there and
    // its lower corners, of radius 10, fall outside.
    const QRectF window = rect.adjusted(32, 20, -32, 12);
    QPainterPath windowShape;
    windowShape.addRoundedRect(window, 10, 10);
    painter.save();
    // Keeps the sidebar's square fill inside the rounded corners. The restore after the rows lifts
    // the clip, so that the window's edge and the pointer are drawn without it.
    painter.setClipPath(windowShape);
    painter.fillRect(window, rgb(0.11, 0.125, 0.165));

    // The sidebar.
    const QRectF sidebar(window.left(), window.top(), 150, window.height());
    painter.fillRect(sidebar, rgb(0.09, 0.1, 0.14));
    // Its rows are unnamed bars: the picture stands for whatever settings the desktop has, and names
    // none of one desktop's pages.
    const std::array<double, 4> rowWidths{62, 84, 104, 70};
    const std::size_t selectedRow = 2;
    const double barRowHeight = QFontMetricsF(font(11.5)).height() + 8;
    double rowY = sidebar.top() + 10;
    for (std::size_t i = 0; i < rowWidths.size(); ++i) {
        const bool selected = i == selectedRow;
        const QRectF rowRect(sidebar.left() + 10, rowY, sidebar.width() - 20, barRowHeight);
        painter.setPen(Qt::NoPen);
        if (selected) {
            painter.setBrush(KorvaneTheme::accent());
            painter.drawRoundedRect(rowRect, 6, 6);
        }
        painter.setBrush(selected ? QColor(Qt::white) : KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), 0.45));
        painter.drawRoundedRect(QRectF(rowRect.left() + 8, rowRect.center().y() - 3, rowWidths[i], 6), 3, 3);
        rowY += barRowHeight + 4;
    }

    // The main column: a title and the list of two apps.
    const QRectF column(sidebar.right() + 14, window.top() + 14, window.right() - sidebar.right() - 28, 0);
    const QFont titleFont = font(12.5, QFont::DemiBold);
    const double titleHeight = QFontMetricsF(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(KorvaneTheme::textPrimary());
    painter.drawText(QRectF(column.left(), column.top(), column.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     u"Screen access"_s);
    const double rowHeight = 18 + 18;
    const QRectF list(column.left(), column.top() + titleHeight + 10, column.width(), 2 * rowHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.04));
    painter.drawRoundedRect(list, 8, 8);
    strokeRoundedInside(painter, list, 8, white(0.06), 1);
    painter.fillRect(QRectF(list.left(), list.top() + rowHeight, list.width(), 1), white(0.06));

    // Another app's row has a plain tile and an unnamed bar; Korvane's has its icon and its name.
    const auto drawRow = [&](const QRectF& row, bool korvane, double knob) {
        const QRectF icon(row.left() + 12, row.center().y() - 9, 18, 18);
        if (korvane) {
            paintKorvaneAppIcon(painter, icon);
            painter.setFont(font(12, QFont::DemiBold));
            painter.setPen(KorvaneTheme::textPrimary());
            painter.drawText(QRectF(icon.right() + 10, row.top(), 200, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             u"Korvane"_s);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(rgb(0.16, 0.18, 0.23));
            painter.drawRoundedRect(icon, 5, 5);
            painter.setBrush(KorvaneTheme::withOpacity(KorvaneTheme::textSecondary(), 0.45));
            painter.drawRoundedRect(QRectF(icon.right() + 10, row.center().y() - 3, 56, 6), 3, 3);
        }
        const QRectF track(row.right() - 12 - 30, row.center().y() - 8, 30, 16);
        const QColor off = rgb(0.23, 0.25, 0.29);
        const QColor on = KorvaneTheme::success();
        const double k = std::clamp(knob, 0.0, 1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgb(off.redF() + (on.redF() - off.redF()) * k, off.greenF() + (on.greenF() - off.greenF()) * k,
                             off.blueF() + (on.blueF() - off.blueF()) * k));
        painter.drawRoundedRect(track, 8, 8);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(track.left() + 2 + 14 * knob, track.top() + 2, 12, 12));
    };
    const QRectF otherRow(list.left(), list.top(), list.width(), rowHeight);
    const QRectF korvaneRow(list.left(), list.top() + rowHeight, list.width(), rowHeight);
    drawRow(otherRow, false, 1);
    drawRow(korvaneRow, true, look.switchPosition);
    painter.restore();
    strokeRoundedInside(painter, window, 10, white(0.1), 1);

    const double pointerOpacity = std::clamp(look.pointerOpacity, 0.0, 1.0);
    if (pointerOpacity > 0) {
        // `u` is the part of the way still to go. At the start the pointer stands 148 left of
        // `place` and 74 below it, on arrival 18 left and 14 below.
        const double u = 1 - look.pointerTravel;
        const QSizeF size(20, 20);
        const QPointF place(korvaneRow.right() - size.width(), korvaneRow.center().y() - size.height() / 2);
        QRectF pointer(place + QPointF(-18 - 130 * u, 14 + 60 * u), size);
        if (look.pointerClicking) {
            const QPointF centre = pointer.center();
            // setSize() keeps the top-left corner, so the centre is put back afterwards: the
            // pressed pointer shrinks to 17 by 17 on the spot.
            pointer.setSize(size * 0.85);
            pointer.moveCenter(centre);
        }
        painter.setOpacity(painter.opacity() * pointerOpacity);
        paintOnboardingSymbol(painter, OnboardingSymbol::cursorArrow, pointer, Qt::white);
    }
    painter.restore();
}

// The time runs on even with reduced motion; it is indexAt() that holds the roller at its first
// word then.
double GreetingRoller::pictureTime(double referenceTime) const
{
    return loopTime(referenceTime, GreetingTiming::period);
}

int GreetingRoller::indexAt(double t) const
{
    return GreetingTiming::index(t, int(words.size()), reduceMotion);
}

void GreetingRoller::paint(QPainter& painter, const QRectF& rect, double t, std::optional<Push> push) const
{
    const int index = indexAt(t);
    const QFont f = font(22, QFont::DemiBold);
    const double arrowSize = 22;
    // Word, gap, arrow, gap and greeting make 470 points, centred in the picture. The word is
    // aligned right and the greeting left, so both sit close to the arrow.
    const double total = 210 + 14 + arrowSize + 14 + 210;
    const double left = rect.width() / 2 - total / 2;
    const QRectF roller(left, rect.height() / 2 - 17, 210, 34);
    const double scale = devicePixelRatioOf(painter);
    // The glow, the arrow and the greeting stand still, and each word looks the same wherever it
    // rolls: all drawn once and copied on every frame.
    const QImage still = keptPicture(u"greeting|"_s + greeting, rect.size(), scale, [&](QPainter& p) {
        const QRectF area(QPointF(0, 0), rect.size());
        QRadialGradient glow(QPointF(area.center().x(), area.bottom()), 260);
        glow.setColorAt(0, KorvaneTheme::withOpacity(KorvaneTheme::accent(), 0.3));
        glow.setColorAt(1, Qt::transparent);
        p.fillRect(area, glow);
        const QRectF arrow(roller.right() + 14, area.center().y() - arrowSize / 2, arrowSize, arrowSize);
        // In the greeting's own semibold 22-point font.
        paintSymbol(p, Symbol::arrowRight, arrow.center(), 22, KorvaneTheme::accentLight());
        p.setFont(f);
        p.setPen(KorvaneTheme::textPrimary());
        p.drawText(QRectF(arrow.right() + 14, roller.top(), 210, 34), Qt::AlignLeft | Qt::AlignVCenter, greeting);
    });
    const auto word = [&](int i) {
        // The empty list is tested first, because std::clamp needs an upper end that is not below
        // the lower one.
        const QString text = words.isEmpty() ? QString() : words.value(std::clamp(i, 0, int(words.size()) - 1));
        return keptPicture(u"greeting word|"_s + text, roller.size(), scale, [&](QPainter& p) {
            p.setFont(f);
            p.setPen(KorvaneTheme::textSecondary());
            p.drawText(QRectF(QPointF(0, 0), roller.size()), Qt::AlignRight | Qt::AlignVCenter, text);
        });
    };
    painter.save();
    painter.drawImage(rect.topLeft(), still);
    const QRectF shown = roller.translated(rect.topLeft());
    painter.setClipRect(shown, Qt::IntersectClip);
    // Clamped because a spring may overshoot, while opacities run from 0 to 1.
    const double p = push ? std::clamp(push->progress, 0.0, 1.0) : 1.0;
    // The old word moves up and fades as the new one rises from below. At p = 0.25 the old one is
    // 8.5 up at opacity 0.75 and the new one 25.5 down at 0.25; the clip hides what leaves the
    // 34-point line.
    if (push && p < 1) {
        painter.setOpacity(1 - p);
        painter.drawImage(shown.topLeft() + QPointF(0, -34 * p), word(push->from));
    }
    painter.setOpacity(push ? p : 1);
    painter.drawImage(shown.topLeft() + QPointF(0, push ? 34 * (1 - p) : 0), word(index));
    painter.restore();
}

void SampleMenu::paintMenu(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, rgb(0.984, 0.965, 0.925));

    const QFont titleFont = font(18, QFont::DemiBold, true);
    const QFont nameFont = font(13.5, QFont::DemiBold);
    const QFont detailFont = font(13.5);
    const QFont footerFont = font(11.5);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double rowHeight = QFontMetricsF(nameFont).height();
    const double footerHeight = QFontMetricsF(footerFont).height();
    // Counts the thin rule and a gap of 8 after each dish, the last included. `y` then walks down
    // by the same amounts, so a spacing changed in one place must be changed in the other, or the
    // card is no longer centred.
    const double total = titleHeight + 8 + 1 + 8 + double(menu.dishes.size()) * (rowHeight + 8) + footerHeight;
    double y = rect.top() + (rect.height() - total) / 2;
    const QRectF column(rect.left() + 28, rect.top(), rect.width() - 56, rect.height());

    painter.setPen(ink);
    painter.setFont(titleFont);
    painter.drawText(QRectF(column.left(), y, column.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     menu.title);
    y += titleHeight + 8;
    painter.fillRect(QRectF(rect.center().x() - 30, y, 60, 1), rgb(0.78, 0.72, 0.6));
    y += 1 + 8;
    for (const Dish& dish : menu.dishes) {
        painter.setPen(ink);
        painter.setFont(nameFont);
        painter.drawText(QRectF(column.left(), y, column.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         dish.name);
        const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(dish.name);
        painter.setFont(detailFont);
        painter.drawText(QRectF(column.left() + nameWidth, y, column.width() - nameWidth, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, dish.detail);
        painter.drawText(QRectF(column.left(), y, column.width(), rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         dish.price);
        y += rowHeight + 8;
    }
    painter.setFont(footerFont);
    painter.setPen(rgb(0.48, 0.42, 0.33));
    painter.drawText(QRectF(column.left(), y, column.width(), footerHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     menu.footer);

    painter.restore();
}

// `t` counts from when the picture was shown. The outline starts faint, at 0.35, takes 1.1 seconds
// to reach 1 and as long to go back.
void SampleMenu::paint(QPainter& painter, const QRectF& rect, double t) const
{
    const double outlineOpacity = reduceMotion ? 1.0 : phaseLoop(t, 0.35, 1.0, Animation::easeInOut(1.1).curve, 1.1);
    const double scale = devicePixelRatioOf(painter);
    // Names the ink and the card's texts, so that a menu in another language gets a picture of its
    // own. The outline depends on neither and has a fixed key.
    QString key = u"menu|"_s + ink.name(QColor::HexArgb) + u'|' + menu.title + u'|' + menu.footer;
    for (const Dish& dish : menu.dishes)
        key += u'|' + dish.name + dish.detail + dish.price;
    // Only the outline breathes: the menu itself is drawn once and copied on every frame.
    const QRectF area(QPointF(0, 0), rect.size());
    const QImage card = keptPicture(key, rect.size(), scale, [&](QPainter& p) { paintMenu(p, area); });
    const QImage outline = keptPicture(u"menu outline"_s, rect.size(), scale, [&](QPainter& p) {
        // The invitation to drag over it: a dashed outline 4 pt inside the area.
        const QRectF inside = area.adjusted(4, 4, -4, -4).adjusted(0.75, 0.75, -0.75, -0.75);
        QPen dashed(KorvaneTheme::accentLight(), 1.5);
        // Dash lengths are in pen widths: 6 on, 5 off.
        dashed.setDashPattern({6 / 1.5, 5 / 1.5});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(inside, 12 - 0.75, 12 - 0.75);
    });
    painter.save();
    painter.drawImage(rect.topLeft(), card);
    painter.setOpacity(painter.opacity() * outlineOpacity);
    painter.drawImage(rect.topLeft(), outline);
    painter.restore();
}

// Where the locale's short format has seconds, taking out “:ss” turns “HH:mm:ss” into “HH:mm”. The
// short weekday name goes in front.
QString TrayDemo::clockAt(const QDateTime& when)
{
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(u":ss"_s);
    return QLocale().toString(when, u"ddd"_s) + u' ' + QLocale().toString(when.time(), timeFormat);
}

void TrayDemo::paint(QPainter& painter, const QRectF& rect, double t, const QString& clockText) const
{
    // The ring's scale (its opacity is 2 − phase, at most 1), and the callout's offset in points down.
    const double ringPhase = reduceMotion ? 1.0 : phaseLoop(t, 0.8, 2.0, Animation::easeOut(1.6).curve, 1.6);
    const double calloutOffset = reduceMotion ? 0.0 : phaseLoop(t, 0, -5, Animation::easeInOut(0.9).curve, 0.9);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desktop(rect.topLeft(), rect.bottomLeft());
    desktop.setColorAt(0, rgb(0.17, 0.24, 0.4));
    desktop.setColorAt(1, rgb(0.09, 0.13, 0.22));
    painter.fillRect(rect, desktop);

    const QRectF bar(rect.left(), rect.top(), rect.width(), 26);
    painter.fillRect(bar, rgb(0, 0, 0, 0.35));
    const QFont barFont = font(12, QFont::Medium);
    painter.setFont(barFont);
    // `x` walks leftwards, each step a gap plus the next item's width. With the bar ending at 500
    // and a clock 60 wide, the clock starts at 426, the battery at 394, the Wi-Fi symbol at 362
    // and the mark at 331.
    double x = bar.right() - 14;
    const double clockWidth = QFontMetricsF(barFont).horizontalAdvance(clockText);
    x -= clockWidth;
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, bar.top(), clockWidth, bar.height()), Qt::AlignVCenter | Qt::AlignLeft, clockText);
    x -= 16 + 16;
    paintOnboardingSymbol(painter, OnboardingSymbol::battery75, QRectF(x, bar.center().y() - 8, 16, 16), Qt::white);
    x -= 16 + 16;
    paintOnboardingSymbol(painter, OnboardingSymbol::wifi, QRectF(x, bar.center().y() - 8, 16, 16), Qt::white);
    x -= 16 + 15;
    const QRectF mark(x, bar.center().y() - 7.5, 15, 15);

    // The ring behind the mark grows and fades, then comes back.
    painter.save();
    const QRectF ring(mark.center() - QPointF(11, 11), QSizeF(22, 22));
    // Moving the origin to the ring's centre, scaling and moving back makes the ring grow about
    // its middle, its line thickening with it. At phase 0.8 it is fully opaque, at 1.5 half, at 2
    // gone.
    painter.translate(ring.center());
    painter.scale(ringPhase, ringPhase);
    painter.translate(-ring.center());
    painter.setOpacity(std::clamp(2 - ringPhase, 0.0, 1.0));
    strokeInside(painter, ChromeShape::circle(ring), KorvaneTheme::accentLight(), 2);
    painter.restore();
    KorvaneMark{}.paint(painter, mark);

    // The callout below, bobbing.
    const QFont calloutFont = font(14, QFont::DemiBold);
    const QString callout = u"Korvane lives here"_s;
    const double textWidth = QFontMetricsF(calloutFont).horizontalAdvance(callout);
    const double right = rect.right() - 150;
    const double top = rect.top() + 38 + calloutOffset;
    const QRectF arrow(right - 24, top, 24, 24);
    painter.setFont(calloutFont);
    painter.setPen(KorvaneTheme::textPrimary());
    painter.drawText(QRectF(arrow.left() - 8 - textWidth, top, textWidth, 24), Qt::AlignVCenter | Qt::AlignLeft,
                     callout);
    paintOnboardingSymbol(painter, OnboardingSymbol::arrowUpRight, arrow, KorvaneTheme::accentLight(), true);
    painter.restore();
}

} // namespace demo

// The parameter is moved from, so the body reads environment_, and frames_ needs that member to be
// initialised before it. The clock must be set, as it is used without a test; the motion
// preference may be absent.
OnboardingDemoView::OnboardingDemoView(ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      frames_(environment_.clock, this),
      greetings_(demo::greetingsInto({}, {})),
      menu_(demo::spanishMenu())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_.onFrame([this] { onFrame(); });
    if (environment_.motion) {
        // Reduced motion can stop or restart the loop, so the frame requests are worked out anew.
        // With `this` as the context, the connection ends when the view does.
        connect(environment_.motion.get(), &platform::MotionPreference::reducesMotionChanged, this, [this] {
            followClock();
            update();
        });
    }
    // The environment's wall clock, not the process's: a picture of the page drawn for a given
    // moment shows that moment's time.
    clockText_ = demo::TrayDemo::clockAt(
        QDateTime::fromMSecsSinceEpoch(std::llround(environment_.clock->referenceTime() * 1000)));
}

OnboardingDemoView::~OnboardingDemoView() = default;

// A new shownAt_ lets the menu's outline and the tray's ring begin at their first values.
// Forgetting the previous greeting keeps a half-finished push from showing up when the greetings
// return.
void OnboardingDemoView::setPicture(Picture picture)
{
    if (picture_ == picture)
        return;
    picture_ = picture;
    shownAt_ = environment_.clock->now();
    previousGreeting_.reset();
    followClock();
    update();
}

void OnboardingDemoView::setKeys(const QStringList& keys)
{
    keys_ = keys;
    update();
}

void OnboardingDemoView::setTarget(const QString& target)
{
    target_ = target;
}

void OnboardingDemoView::setMenu(demo::MenuCard menu)
{
    if (menu_ == menu)
        return;
    menu_ = std::move(menu);
    update();
}

// The remembered index belongs to the old list, so it is dropped, and paintPicture() shows the
// current word without a push.
void OnboardingDemoView::setGreetings(demo::Greetings greetings)
{
    if (greetings_ == greetings)
        return;
    greetings_ = std::move(greetings);
    previousGreeting_.reset();
    update();
}

// The order matters: the look is read while granted_ has its old value, then the flag changes,
// then the springs start from that look. Read after the change, the pointer would already be at
// its new place and would jump there.
void OnboardingDemoView::setGranted(bool granted)
{
    if (granted_ == granted)
        return;
    const double now = environment_.clock->now();
    // The pointer leaves from where it is now and settles where the still picture has it.
    const demo::SystemSettingsLook from = systemSettingsLook();
    granted_ = granted;
    const bool animated = isVisible() && picture_ == Picture::systemSettingsDemo;
    pointerOpacity_.set(from.pointerOpacity);
    pointerOpacity_.moveTo(granted ? 0 : 1, KorvaneTheme::spring(), now, animated);
    pointerTravel_.set(from.pointerTravel);
    // On a grant the pointer glides to its resting place while it fades. When access is taken back
    // no spring is started for its travel, and the loop places it.
    if (granted)
        pointerTravel_.moveTo(systemSettingsDemo().lookAt(demo::SystemSettingsTiming::frozenTime).pointerTravel,
                              KorvaneTheme::spring(), now, animated);
    followClock();
    onFrame();
}

// Once access is granted, the settings picture has no loop left to play, whatever the motion
// preference says.
bool OnboardingDemoView::isStill() const
{
    return environment_.reducesMotion() || (picture_ == Picture::systemSettingsDemo && granted_);
}

demo::SystemSettingsDemo OnboardingDemoView::systemSettingsDemo() const
{
    return {granted_, environment_.reducesMotion()};
}

demo::GreetingRoller OnboardingDemoView::greetingRoller() const
{
    return {target_, environment_.reducesMotion(), greetings_.words, greetings_.greeting};
}

bool OnboardingDemoView::isMoving() const
{
    return isVisible() && !isStill();
}

// Seconds until the current picture needs a new frame; 0 means that it is moving now. The first
// three follow the reference time, folded into their loops. The menu and the tray move without a
// pause but slowly, so a fixed wait of 1 / slowLoopRate does for them.
double OnboardingDemoView::untilChange() const
{
    const double reference = environment_.clock->referenceTime();
    switch (picture_) {
    case Picture::welcomeDemo:
        return demo::WelcomeTiming::untilChange(demo::loopTime(reference, demo::WelcomeTiming::period));
    case Picture::systemSettingsDemo:
        return demo::SystemSettingsTiming::untilChange(demo::loopTime(reference, demo::SystemSettingsTiming::period));
    case Picture::greetingRoller:
        return demo::GreetingTiming::untilChange(demo::loopTime(reference, demo::GreetingTiming::period));
    case Picture::sampleMenu:
    case Picture::trayDemo:
        return 1 / slowLoopRate;
    }
    return 0;
}

// Has to run after anything that starts a spring, swaps the picture or shows or hides the view. A
// running spring or a moving span asks for frames in a row, a pause for a single frame, and a
// still or hidden view with its springs at rest for none. At 5.0 in the welcome loop the next
// change is at 6.3, so one frame is requested 1.301 seconds ahead.
void OnboardingDemoView::followClock()
{
    const double now = environment_.clock->now();
    const bool springing = switch_.isAnimating(now) || push_.isAnimating(now) || pointerOpacity_.isAnimating(now)
        || pointerTravel_.isAnimating(now);
    const double until = springing || !isMoving() ? 0 : untilChange();
    frames_.requestFrames(springing || (isMoving() && until <= 0));
    // Between its moves the picture is drawn again only when it next changes (a hair after, so that
    // the frame falls on the new side of the change).
    if (!springing && isMoving() && until > 0)
        frames_.requestFrame(now + until + 0.001);
}

// Switch and greeting follow from the time alone; here they are compared with what was last seen,
// and a difference starts a spring. followClock() comes afterwards, so that it sees the new spring
// and keeps the frames coming.
void OnboardingDemoView::onFrame()
{
    const double now = environment_.clock->now();
    const double reference = environment_.clock->referenceTime();
    if (picture_ == Picture::systemSettingsDemo) {
        const demo::SystemSettingsDemo picture = systemSettingsDemo();
        const bool on = demo::SystemSettingsTiming::at(picture.pictureTime(reference), granted_).on;
        if (on != switchOn_) {
            switchOn_ = on;
            switch_.animate(on ? 1 : 0, Animation::spring(0.3, 0.6), now);
        }
    }
    if (picture_ == Picture::greetingRoller) {
        const demo::GreetingRoller picture = greetingRoller();
        const int index = picture.indexAt(picture.pictureTime(reference));
        if (index != greetingIndex_) {
            // The old index is kept so that both words can be drawn during the push. At the loop's
            // end the index drops from the last word to 0 and is pushed in the same way.
            previousGreeting_ = greetingIndex_;
            greetingIndex_ = index;
            push_.set(0);
            push_.animate(1, Animation::spring(0.35, 0.75), now);
        }
    }
    followClock();
    if (isVisible())
        update();
}

void OnboardingDemoView::paintPicture(QPainter& painter, const QRectF& rect)
{
    const double now = environment_.clock->now();
    const double reference = environment_.clock->referenceTime();
    const bool reduce = environment_.reducesMotion();
    switch (picture_) {
    case Picture::welcomeDemo: {
        const demo::WelcomeDemo picture{keys_, reduce};
        picture.paint(painter, rect, picture.pictureTime(reference));
        return;
    }
    case Picture::systemSettingsDemo:
        systemSettingsDemo().paint(painter, rect, systemSettingsLook());
        return;
    case Picture::greetingRoller: {
        const demo::GreetingRoller picture = greetingRoller();
        const double t = picture.pictureTime(reference);
        // A paint may come after a word's turn has ended but before onFrame() has noticed. push_
        // then still belongs to the earlier change, so the new word is drawn without it.
        const bool pushing = previousGreeting_ && push_.isAnimating(now) && picture.indexAt(t) == greetingIndex_;
        picture.paint(painter, rect, t,
                      pushing ? std::optional(demo::GreetingRoller::Push{*previousGreeting_, push_.value(now)})
                              : std::nullopt);
        return;
    }
    case Picture::sampleMenu:
        demo::SampleMenu{reduce, demo::sampleInk(), menu_}.paint(painter, rect, now - shownAt_);
        return;
    case Picture::trayDemo:
        demo::TrayDemo{reduce}.paint(painter, rect, now - shownAt_, clockText_);
        return;
    }
}

// The loop's look with the running springs laid over it. setGranted() takes it as the starting
// point and paintPicture() draws it, so a spring sets off from where the pointer was last seen.
demo::SystemSettingsLook OnboardingDemoView::systemSettingsLook() const
{
    const double now = environment_.clock->now();
    const demo::SystemSettingsDemo picture = systemSettingsDemo();
    // Between springs the picture is where its time puts it.
    demo::SystemSettingsLook look = picture.lookAt(picture.pictureTime(environment_.clock->referenceTime()));
    if (switch_.isAnimating(now))
        look.switchPosition = switch_.value(now);
    // While a spring carries the pointer the press is left out, since the loop's click belongs to
    // another place.
    if (pointerTravel_.isAnimating(now)) {
        look.pointerTravel = pointerTravel_.value(now);
        look.pointerClicking = false;
    }
    if (pointerOpacity_.isAnimating(now))
        look.pointerOpacity = pointerOpacity_.value(now);
    return look;
}

void OnboardingDemoView::paintEvent(QPaintEvent*)
{
    // The picture is drawn square into a frame of its own, then rounded by its four corners and
    // edged with a kept outline: a clip or stroke the height of the view would turn every fill of
    // every frame into a long list of spans, which the painter shares out to worker threads at a
    // cost far above the drawing itself.
    constexpr double cornerRadius = 12;
    const double scale = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * scale).toSize();
    if (pixels.isEmpty())
        return;
    // Edge and corner mask depend on size and scale alone, so they are rebuilt together with the
    // frame and reused until either changes.
    if (frame_.size() != pixels || frame_.devicePixelRatio() != scale) {
        frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(scale);
        edge_ = frame_;
        edge_.fill(Qt::transparent);
        QPainter p(&edge_);
        p.setRenderHint(QPainter::Antialiasing);
        strokeInside(p, ChromeShape::roundedRect(rect(), cornerRadius), QColor::fromRgbF(1, 1, 1, 0.08f), 1);
        // What of a square corner the rounded one keeps.
        const int c = int(std::ceil(cornerRadius));
        corner_ = QImage((QSizeF(c, c) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        corner_.setDevicePixelRatio(scale);
        corner_.fill(Qt::transparent);
        QPainter q(&corner_);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        // The shape is four corners wide, 48 points, so that just its top-left arc falls into the
        // 12-point image.
        q.drawRoundedRect(QRectF(0, 0, 4 * c, 4 * c), cornerRadius, cornerRadius);
    }
    frame_.fill(Qt::transparent);
    {
        QPainter p(&frame_);
        p.setRenderHint(QPainter::Antialiasing);
        paintPicture(p, rect());
        // DestinationIn keeps what is already painted in proportion to the alpha drawn over it, so
        // the mask rounds a corner, and mirroring turns one mask into the other three. The edge
        // follows in the normal mode after the cut, so that the mask does not thin it.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const double c = std::ceil(cornerRadius);
        const QRectF area = rect();
        p.drawImage(QPointF(0, 0), corner_);
        p.drawImage(QPointF(area.width() - c, 0), corner_.mirrored(true, false));
        p.drawImage(QPointF(0, area.height() - c), corner_.mirrored(false, true));
        p.drawImage(QPointF(area.width() - c, area.height() - c), corner_.mirrored(true, true));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPointF(0, 0), edge_);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), frame_);
}

// Starts the menu's and the tray's loops over and takes up the frames that stopped while the view
// was hidden.
void OnboardingDemoView::showEvent(QShowEvent*)
{
    shownAt_ = environment_.clock->now();
    followClock();
}

// isVisible() is already false here, so followClock() ends the loop's frames.
void OnboardingDemoView::hideEvent(QHideEvent*)
{
    followClock();
}

} // namespace korvane
