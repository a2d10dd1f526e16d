/*
 * Turns SVG path data into a painter path in one pass over the string. read() takes a command
 * letter, and run() reads that command's arguments and appends the segment; the letter stays in
 * force while more arguments follow. Both work on a shared position in the text and a shared
 * current point, along with the last control point that smooth curves need. Malformed data throws
 * std::invalid_argument with the position, so a caller gets a whole path or none.
 */
#include "draw_engine/layer_opt/cutout/svg_path_reader.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Good for a single read(): the position and the path are not reset.
class Reader {
 public:
  explicit Reader(const QString& d) : d_(d) {}

  QPainterPath read() {
    QChar command;
    while (true) {
      skipSeparators();
      if (pos_ >= d_.size()) break;
      const QChar c = d_.at(pos_);
      if (c.isLetter()) {
        command = c;
        ++pos_;
      } else if (command.isNull() || command == u'Z' || command == u'z') {
        // An argument before the first letter or after a close. The close command reads nothing,
        // so repeating it here would loop without ever advancing.
        fail();
      }
      run(command);
      // A move's further pairs are lines.
      if (command == u'M') command = u'L';
      if (command == u'm') command = u'l';
    }
    return path_;
  }

 private:
  [[noreturn]] void fail() const { throw std::invalid_argument("bad path data at " + std::to_string(pos_)); }

  void skipSeparators() {
    while (pos_ < d_.size() && (d_.at(pos_).isSpace() || d_.at(pos_) == u',')) ++pos_;
  }

  // Stops at the first character that cannot continue the number, so separators are optional:
  // "10-5" is 10 and -5, and "1.5.5" is 1.5 and .5.
  double number() {
    skipSeparators();
    const qsizetype start = pos_;
    if (pos_ < d_.size() && (d_.at(pos_) == u'-' || d_.at(pos_) == u'+')) ++pos_;
    bool digits = false, dot = false;
    while (pos_ < d_.size()) {
      const QChar c = d_.at(pos_);
      if (c.isDigit()) {
        digits = true;
      } else if (c == u'.' && !dot) {
        dot = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (digits && pos_ < d_.size() && (d_.at(pos_) == u'e' || d_.at(pos_) == u'E')) {
      ++pos_;
      if (pos_ < d_.size() && (d_.at(pos_) == u'-' || d_.at(pos_) == u'+')) ++pos_;
      while (pos_ < d_.size() && d_.at(pos_).isDigit()) ++pos_;
    }
    if (!digits) {
      // Back to the start of the number, so that the message points at it and not behind it.
      pos_ = start;
      fail();
    }
    bool ok = false;
    const double v = d_.mid(start, pos_ - start).toDouble(&ok);
    // Refuses an exponent without digits, as in "1e", and a value too large for a double.
    if (!ok || !std::isfinite(v)) {
      pos_ = start;
      fail();
    }
    return v;
  }

  // Takes exactly one character, since flags may be written without a gap: "11608" is the flags 1
  // and 1 followed by 608, which number() would swallow whole.
  bool flag() {
    skipSeparators();
    if (pos_ < d_.size() && (d_.at(pos_) == u'0' || d_.at(pos_) == u'1')) return d_.at(pos_++) == u'1';
    fail();
  }

  QPointF point(bool relative) {
    // Read in separate statements because the order in which function arguments are evaluated is
    // not fixed, and y could be read before x.
    const double x = number();
    const double y = number();
    return relative ? cur_ + QPointF(x, y) : QPointF(x, y);
  }

  // Draws one segment and moves the current point to its end. Each command either consumes text
  // or, for the close, may not be repeated, which keeps read() advancing.
  void run(QChar command) {
    const bool rel = command.isLower();
    switch (command.toUpper().unicode()) {
      case 'M':
        cur_ = point(rel);
        start_ = cur_;
        path_.moveTo(cur_);
        lastControl_ = cur_;
        break;
      case 'L':
        cur_ = point(rel);
        path_.lineTo(cur_);
        lastControl_ = cur_;
        break;
      case 'H':
        cur_.setX(rel ? cur_.x() + number() : number());
        path_.lineTo(cur_);
        lastControl_ = cur_;
        break;
      case 'V':
        cur_.setY(rel ? cur_.y() + number() : number());
        path_.lineTo(cur_);
        lastControl_ = cur_;
        break;
      case 'C': {
        // The current point moves only after all three are read, so relative coordinates are all
        // measured from the segment's start.
        const QPointF c1 = point(rel), c2 = point(rel), end = point(rel);
        path_.cubicTo(c1, c2, end);
        lastControl_ = c2;
        lastWasCubic_ = true;
        cur_ = end;
        // Leaves before the flags are cleared below, so that a following S still knows it
        // continues a cubic.
        return;
      }
      case 'S': {
        // Mirrors the previous control point about the current point for a smooth join: at (100,
        // 50) with the last control at (80, 40) the new one is (120, 60). Without a cubic before
        // it, the current point itself serves.
        const QPointF c1 = lastWasCubic_ ? 2 * cur_ - lastControl_ : cur_;
        const QPointF c2 = point(rel), end = point(rel);
        path_.cubicTo(c1, c2, end);
        lastControl_ = c2;
        lastWasCubic_ = true;
        cur_ = end;
        return;
      }
      case 'Q': {
        const QPointF c = point(rel), end = point(rel);
        path_.quadTo(c, end);
        lastControl_ = c;
        lastWasQuad_ = true;
        cur_ = end;
        return;
      }
      case 'T': {
        const QPointF c = lastWasQuad_ ? 2 * cur_ - lastControl_ : cur_;
        const QPointF end = point(rel);
        path_.quadTo(c, end);
        lastControl_ = c;
        lastWasQuad_ = true;
        cur_ = end;
        return;
      }
      case 'A': {
        const double rx = number(), ry = number(), angle = number();
        const bool large = flag(), sweep = flag();
        const QPointF end = point(rel);
        arcTo(std::abs(rx), std::abs(ry), angle, large, sweep, end);
        cur_ = end;
        lastControl_ = cur_;
        break;
      }
      case 'Z':
        path_.closeSubpath();
        // A relative command after the close counts from the start of the closed sub-path.
        cur_ = start_;
        lastControl_ = cur_;
        break;
      default:
        // Steps back onto the unknown letter so that the message gives its position.
        --pos_;
        fail();
    }
    lastWasCubic_ = false;
    lastWasQuad_ = false;
  }

  // The endpoint form of an elliptical arc, turned into the centre form and drawn as cubic pieces.
  void arcTo(double rx, double ry, double angleDeg, bool large, bool sweep, QPointF end) {
    if (cur_ == end) return;
    // A zero radius is drawn as a straight line; the divisions below would fail on it.
    if (rx == 0 || ry == 0) {
      path_.lineTo(end);
      return;
    }
    const double phi = angleDeg * std::numbers::pi / 180;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes; the centre is worked out there and
    // turned back afterwards.
    const QPointF d = (cur_ - end) / 2;
    const double x1 = cp * d.x() + sp * d.y(), y1 = -sp * d.x() + cp * d.y();
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too small to span both ends, so both grow until they just do: radius 10 for
    // ends 40 apart gives a lambda of 4 and a radius of 20.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After such growth num can fall slightly below zero through rounding, and its root would be
    // NaN.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses pass through both ends, and the flags pick the centre. From (0, 0) to (10, 10)
    // with radius 10, large 0 and sweep 1, k stays 1 and the centre is (0, 10).
    if (large == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const QPointF mid = (cur_ + end) / 2;
    const QPointF centre(cp * cx1 - sp * cy1 + mid.x(), sp * cx1 + cp * cy1 + mid.y());
    auto angleOf = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the shorter way round, so a full turn is added or removed when that runs against
    // the sweep: -90 degrees with sweep set becomes 270.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // A cubic follows an arc closely only up to about a quarter turn, so 200 degrees are split
    // into three pieces.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (std::numbers::pi / 2))));
    const double step = dt / pieces;
    // The handle length as a share of the tangent that makes the cubic fit the arc; about 0.5523
    // for a quarter turn.
    const double alpha = 4.0 / 3.0 * std::tan(step / 4);
    auto on = [&](double t) {
      const double x = rx * std::cos(t), y = ry * std::sin(t);
      return QPointF(cp * x - sp * y, sp * x + cp * y) + centre;
    };
    auto tangent = [&](double t) {
      const double x = -rx * std::sin(t), y = ry * std::cos(t);
      return QPointF(cp * x - sp * y, sp * x + cp * y);
    };
    double t = t1;
    for (int i = 0; i < pieces; ++i) {
      const double t2 = t + step;
      // The last piece ends on the given point itself, not on a computed one, so no rounding gap
      // opens before the next segment.
      const QPointF p2 = i + 1 == pieces ? end : on(t2);
      path_.cubicTo(on(t) + alpha * tangent(t), p2 - alpha * tangent(t2), p2);
      t = t2;
    }
  }

  // Only a reference: the string has to outlive the reader.
  const QString& d_;
  qsizetype pos_ = 0;
  QPainterPath path_;
  QPointF cur_, start_, lastControl_;
  bool lastWasCubic_ = false;
  bool lastWasQuad_ = false;
};

}  // namespace

QPainterPath pathFromSvg(const QString& data) { return Reader(data).read(); }
