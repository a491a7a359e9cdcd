/*
 * Turns the active constraints into frames for one view tree, one axis at a time. A short-lived
 * Problem walks the tree, records where edges stand in root coordinates and numbers the unknown
 * ones. Constraints become linear equations that go into a Solver from the highest priority down,
 * so a weaker equation that conflicts is simply dropped; inequalities are handled by solving
 * again. The results are then written back, parents before children. The list of active
 * constraints is global and shared by all trees, and each run picks those whose items lie in its
 * own.
 */
#include "platform/ui/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/foundation/Log.h"
#include "platform/ui/UIView.h"

namespace lv {

namespace {

std::vector<ConstraintRef>& active() {
    // Allocated once and not freed, so views destroyed during program exit can still reach the
    // list through forgetItem.
    static auto* list = new std::vector<ConstraintRef>;
    return *list;
}

// Addresses of constraints already warned about. Layout runs often, and this keeps the same
// contradiction from being logged on each pass.
std::set<const void*>& reported() {
    static auto* r = new std::set<const void*>;
    return *r;
}

// A linear expression: the sum of k[v] * v over the variables, plus c. add(o, f) adds f times o
// and may leave coefficients of zero behind, which Solver::add sweeps out.
struct Expr {
    std::map<int, double> k;
    double c = 0;
    void add(const Expr& o, double f) {
        for (auto [v, x] : o.k) k[v] += f * x;
        c += f * o.c;
    }
};

struct Equation {
    Expr e;  // e == 0
    float priority;
    // Null for the fallback equations, which come from no constraint and so are not reported.
    const NSLayoutConstraint* source;
};

constexpr double kEps = 1e-7;

// Gaussian elimination kept in reduced form, equations added one at a time.
class Solver {
public:
    // 1 added, 0 redundant, -1 contradicts what was added.
    int add(Expr e) {
        // No stored row contains another row's pivot, so one pass in any order removes all known
        // pivots from the new equation.
        for (const auto& [pivot, row] : rows_) {
            auto it = e.k.find(pivot);
            if (it == e.k.end()) continue;
            double f = it->second;
            e.add(row, -f);
        }
        // The largest remaining coefficient becomes the pivot, which keeps the division below
        // stable. Coefficients under kEps are rounding residue and are erased, as they would
        // otherwise pass for real unknowns.
        int best = -1;
        double bestAbs = kEps;
        for (auto it = e.k.begin(); it != e.k.end();) {
            if (std::fabs(it->second) < kEps) {
                it = e.k.erase(it);
                continue;
            }
            if (std::fabs(it->second) > bestAbs) {
                bestAbs = std::fabs(it->second);
                best = it->first;
            }
            ++it;
        }
        // Nothing unknown is left, so the constant decides. After high - low - 100 = 0, the
        // equation high - low - 80 = 0 reduces to 20 = 0 and gives -1. The stored rows are
        // untouched, so the caller may carry on as if it had not been offered.
        if (best < 0) return std::fabs(e.c) < 1e-6 ? 0 : -1;
        double f = e.k[best];
        Expr n;
        for (auto [v, x] : e.k) n.k[v] = x / f;
        n.c = e.c / f;
        // Substitute the new pivot out of the other rows.
        for (auto& [pivot, row] : rows_) {
            auto it = row.k.find(best);
            if (it == row.k.end()) continue;
            double g = it->second;
            row.add(n, -g);
            // The subtraction leaves a coefficient of about zero under this key; erasing it keeps
            // the pivot out of the other rows, on which the reduction above relies.
            row.k.erase(best);
        }
        rows_[best] = n;
        return 1;
    }
    std::size_t rank() const { return rows_.size(); }
    // With every variable a pivot: var + (others: none) + c = 0.
    double value(int v) const {
        // A row reads var + c = 0 once no other unknown is left in it, hence the minus sign. The
        // equations from addFallbacks make sure each unknown gets such a row.
        auto it = rows_.find(v);
        return it == rows_.end() ? 0 : -it->second.c;
    }

private:
    std::map<int, Expr> rows_;
};

// A view or guide taking part in the layout. Variable items have an unknown for each of their four
// edges; the others have -1 there. `fixed` is filled for both kinds, since it also serves as the
// position to fall back on.
struct Item {
    LayoutItem* item;
    bool variable;
    int var[2][2];      // [axis][low/high]
    double fixed[2][2];  // for fixed items: the edges in root coordinates
};

double axisOf(CGRect r, int axis, int edge) {
    if (axis == 0) return edge == 0 ? r.minX() : r.maxX();
    return edge == 0 ? r.minY() : r.maxY();
}

class Problem {
public:
    explicit Problem(UIView& root) : root_(root) { collect(&root, {0, 0}); }

    void run() {
        bool anyVariable = false;
        for (auto& [p, it] : items_) anyVariable = anyVariable || it.variable;
        std::vector<const NSLayoutConstraint*> cons;
        for (const auto& c : active()) {
            // The global list also holds constraints of other trees; one with either item outside
            // this tree is skipped.
            if (!c->firstItem || !items_.count(c->firstItem)) continue;
            if (c->secondItem && !items_.count(c->secondItem)) continue;
            cons.push_back(c.get());
        }
        if (!anyVariable || cons.empty()) return;
        std::map<int, double> values;
        bool ok[2] = {false, false};
        ok[0] = solveAxis(0, cons, values);
        // Recorded before the vertical pass, so that a height tied to a width reads the width just
        // solved.
        solved_[0] = ok[0];
        ok[1] = solveAxis(1, cons, values);
        solved_[1] = ok[1];
        // Constraints from the first axis to the second (a width equal to a
        // height) read the second axis as it stood: solve the first again.
        bool crossing = false;
        for (auto* c : cons)
            if (c->secondItem && axisOfAttribute(c->firstAttribute) == 0 && axisOfAttribute(c->secondAttribute) == 1)
                crossing = true;
        // With width equal to height and the height solved as 80, the first pass used the old
        // height; this one reads 80.
        if (crossing && ok[1]) ok[0] = solveAxis(0, cons, values);
        apply(ok, values);
    }

private:
    void collect(UIView* v, CGPoint originOfBounds) {
        // originOfBounds: where v's bounds origin lies in root coordinates.
        Item it{v, v != &root_ && !v->translatesAutoresizingMaskIntoConstraints(), {}, {}};
        // The root and views that translate their autoresizing mask are not variable: their frames
        // are input here and are not solved.
        CGRect f = v->frame();
        CGPoint parentOrigin = v == &root_ ? CGPoint{0, 0} : parentOrigins_[v->superview()];
        CGRect abs = v == &root_ ? CGRect{{0, 0}, v->bounds().size}
                                 : CGRect{{parentOrigin.x + f.minX(), parentOrigin.y + f.minY()}, f.size};
        fillItem(it, abs);
        items_[v] = it;
        views_.push_back(v);
        // Adding this to a subview's frame gives root coordinates. For a view at 50 whose bounds
        // start at 20 it is 30, so a subview at 30 lies at 60.
        CGPoint mine{abs.minX() - v->bounds().minX(), abs.minY() - v->bounds().minY()};
        parentOrigins_[v] = mine;
        (void)originOfBounds;
        for (LayoutItem* g : {static_cast<LayoutItem*>(&v->safeAreaLayoutGuide()),
                              static_cast<LayoutItem*>(&v->layoutMarginsGuide())}) {
            // These two guides follow from their view, so they get no unknowns; edge() expresses
            // them through the view instead.
            Item gi{g, false, {}, {}};
            CGRect gf = g->layoutFrame();
            fillItem(gi, {{mine.x + gf.minX(), mine.y + gf.minY()}, gf.size});
            items_[g] = gi;
        }
        for (const auto& guide : v->layoutGuides()) {
            Item gi{guide.get(), true, {}, {}};
            CGRect gf = guide->layoutFrame();
            fillItem(gi, {{mine.x + gf.minX(), mine.y + gf.minY()}, gf.size});
            items_[guide.get()] = gi;
            guides_.push_back(guide.get());
        }
        for (const auto& s : v->subviews()) collect(s.get(), mine);
    }

    void fillItem(Item& it, CGRect abs) {
        for (int a = 0; a < 2; ++a)
            for (int e = 0; e < 2; ++e) {
                // Numbers run low then high, horizontal then vertical: the first variable item
                // gets 0 and 1 across, 2 and 3 down.
                it.fixed[a][e] = axisOf(abs, a, e);
                it.var[a][e] = it.variable ? nextVar_++ : -1;
            }
    }

    // An edge of an item as an expression.
    Expr edge(const Item& it, int axis, int e) const {
        Expr x;
        if (it.variable) {
            x.k[it.var[axis][e]] = 1;
            return x;
        }
        // Derived guides and fixed views inside a constrained view move with it.
        UIView* owner = it.item->owningView();
        // The search for a moving ancestor starts at a view's superview, but at a guide's own
        // owner, since the guide moves with that view.
        const UIView* anchorView = it.item == owner ? owner->superview() : owner;
        for (const UIView* a = anchorView; a && a != &root_; a = a->superview()) {
            auto found = items_.find(const_cast<UIView*>(a));
            if (found == items_.end() || !found->second.variable) continue;
            // Offset from that view's low edge, as things stand now.
            x.k[found->second.var[axis][0]] = 1;
            // A fixed view at 30 inside a constrained panel now at 20 becomes the panel's low edge
            // plus 10. Its other edge uses the same unknown, so its width stays constant.
            x.c = it.fixed[axis][e] - found->second.fixed[axis][0];
            // A derived guide's high edge follows the view's high edge.
            if (it.item->isDerivedGuide() && a == owner && e == 1) {
                // With the panel's high edge at 220 and the guide's at 212, this gives the high
                // edge minus 8, so the guide grows along with the panel.
                x.k.clear();
                x.k[found->second.var[axis][1]] = 1;
                x.c = it.fixed[axis][1] - found->second.fixed[axis][1];
            }
            return x;
        }
        x.c = it.fixed[axis][e];
        return x;
    }

    static int axisOfAttribute(NSLayoutAttribute a) {
        switch (a) {
        case NSLayoutAttribute::Left: case NSLayoutAttribute::Right: case NSLayoutAttribute::Leading:
        case NSLayoutAttribute::Trailing: case NSLayoutAttribute::Width: case NSLayoutAttribute::CenterX: return 0;
        case NSLayoutAttribute::NotAnAttribute: return -1;
        default: return 1;
        }
    }

    Expr attribute(LayoutItem* item, NSLayoutAttribute a, int solving) const {
        const Item& it = items_.at(item);
        int axis = axisOfAttribute(a);
        Expr lo = edge(it, axis, 0), hi = edge(it, axis, 1), x;
        if (axis != solving) {
            // The other axis: a known number (solved already, or as things stand).
            auto known = [&](const Expr& e) {
                // Unknowns of the other axis must not enter this axis's equations, so they are
                // replaced by numbers: the solved value if that axis is done, otherwise the edge
                // as it stood when the tree was collected.
                Expr k;
                k.c = e.c;
                for (auto [var, f] : e.k) {
                    auto v = values_ ? values_->find(var) : std::map<int, double>::const_iterator();
                    bool have = values_ && solved_[axis] && v != values_->end();
                    double fallback = 0;
                    for (const auto& [p, other] : items_)
                        for (int e2 = 0; e2 < 2; ++e2)
                            if (other.var[axis][e2] == var) fallback = other.fixed[axis][e2];
                    k.c += f * (have ? v->second : fallback);
                }
                return k;
            };
            lo = known(lo);
            hi = known(hi);
        }
        switch (a) {
        case NSLayoutAttribute::Left: case NSLayoutAttribute::Leading: case NSLayoutAttribute::Top: return lo;
        case NSLayoutAttribute::Right: case NSLayoutAttribute::Trailing: case NSLayoutAttribute::Bottom: return hi;
        case NSLayoutAttribute::Width: case NSLayoutAttribute::Height:
            x = hi;
            x.add(lo, -1);
            return x;
        default:
            // A centre is half the low edge plus half the high edge.
            x.add(lo, 0.5);
            x.add(hi, 0.5);
            return x;
        }
    }

    Expr constraintExpr(const NSLayoutConstraint* c, int axis) const {
        // A width of half a fixed 300-point parent plus 10 becomes high - low - 150 - 10 = 0.
        // Without a second item just the constant is subtracted, and the multiplier plays no part.
        Expr e = attribute(c->firstItem, c->firstAttribute, axis);
        if (c->secondItem) e.add(attribute(c->secondItem, c->secondAttribute, axis), -c->multiplier);
        e.c -= c->constant();
        return e;  // e <relation> 0
    }

    // Solves one axis and writes to `values` only on success. Equalities go in first; if the
    // result breaks an inequality, that one is promoted to an equality and the axis is solved
    // afresh. Say a view is 60 wide by its intrinsic size and must be at least 100: the first
    // round leaves 60 - 100 = -40, so the second holds the width at 100, provided the inequality
    // outranks the hugging priority.
    bool solveAxis(int axis, const std::vector<const NSLayoutConstraint*>& cons, std::map<int, double>& values) {
        values_ = &values;
        std::vector<const NSLayoutConstraint*> mine, inequalities;
        for (auto* c : cons) {
            if (axisOfAttribute(c->firstAttribute) != axis) continue;
            if (c->relation == NSLayoutRelation::Equal) mine.push_back(c);
            else inequalities.push_back(c);
        }
        // An axis without constraints counts as unsolved, so apply keeps its edges and intrinsic
        // sizes are not consulted. It also guarantees that one of the two lists has a first
        // element for the warning further down.
        if (mine.empty() && inequalities.empty()) return false;
        std::stable_sort(inequalities.begin(), inequalities.end(),
                         [](auto* a, auto* b) { return a->priority > b->priority; });
        std::vector<const NSLayoutConstraint*> promoted;
        // Each failed round promotes an inequality not promoted before, and promotions are not
        // taken back, so the loop ends after at most one round more than there are inequalities.
        for (int round = 0; round <= int(inequalities.size()); ++round) {
            std::vector<Equation> eqs;
            for (auto* c : mine) eqs.push_back({constraintExpr(c, axis), c->priority, c});
            for (auto* c : promoted) eqs.push_back({constraintExpr(c, axis), c->priority, c});
            addFallbacks(axis, eqs);
            // The order is what gives priorities their meaning, since the Solver keeps whatever
            // came first. The sort is stable: at equal priority, equalities precede promoted
            // inequalities, and those precede the fallbacks.
            std::stable_sort(eqs.begin(), eqs.end(), [](const Equation& a, const Equation& b) { return a.priority > b.priority; });
            Solver s;
            for (const auto& q : eqs) {
                int r = s.add(q.e);
                // A conflict below Required is ignored. At Required the whole axis is given up, as
                // no solution can satisfy it.
                if (r < 0 && q.priority >= UILayoutPriority::Required) {
                    if (q.source && reported().insert(q.source).second)
                        Log::warning("Layout", "constraints contradict each other (or form a cycle) on the %s axis; "
                                               "the frames are kept", axis == 0 ? "horizontal" : "vertical");
                    return false;
                }
            }
            std::map<int, double> v;
            for (auto& [p, it] : items_)
                if (it.variable)
                    for (int e = 0; e < 2; ++e) v[it.var[axis][e]] = s.value(it.var[axis][e]);
            const NSLayoutConstraint* broken = nullptr;
            // Sorted by priority, so the strongest broken inequality is promoted first. Those
            // already promoted are skipped even if a stronger equation overrode them; otherwise
            // they would be picked again.
            for (auto* c : inequalities) {
                if (std::find(promoted.begin(), promoted.end(), c) != promoted.end()) continue;
                Expr e = constraintExpr(c, axis);
                double val = e.c;
                for (auto [var, k] : e.k) val += k * v[var];
                bool holds = c->relation == NSLayoutRelation::GreaterThanOrEqual ? val >= -1e-6 : val <= 1e-6;
                if (!holds) {
                    broken = c;
                    break;
                }
            }
            if (!broken) {
                // A cycle of items each placed after another needs negative sizes.
                for (const auto& [p, it] : items_) {
                    if (!it.variable || v[it.var[axis][1]] - v[it.var[axis][0]] > -1e-6) continue;
                    // No single constraint is to blame for a negative size, so the axis's first
                    // one serves as the key for warning once.
                    if (reported().insert(mine.empty() ? static_cast<const void*>(inequalities[0]) : mine[0]).second)
                        Log::warning("Layout", "constraints contradict each other (or form a cycle) on the %s axis; "
                                               "the frames are kept", axis == 0 ? "horizontal" : "vertical");
                    return false;
                }
                for (auto [var, x] : v) values[var] = x;
                return true;
            }
            promoted.push_back(broken);
        }
        return false;
    }

    // Gives each variable item enough weak equations to settle whatever the constraints leave
    // open: the intrinsic size at hugging priority, then the present size at 2, then the present
    // low edge at 1. Size outranks position, so a view at 10 to 60 whose high edge is pinned to
    // 200 moves to 150 and stays 50 wide.
    void addFallbacks(int axis, std::vector<Equation>& eqs) const {
        for (const auto& [p, it] : items_) {
            if (!it.variable) continue;
            Expr size;
            size.k[it.var[axis][1]] = 1;
            size.k[it.var[axis][0]] = -1;
            // Guides are not views and have no intrinsic size. A negative intrinsic value means
            // the view has none on that axis.
            if (auto* v = dynamic_cast<UIView*>(it.item)) {
                CGSize intrinsic = v->intrinsicContentSize();
                double want = axis == 0 ? intrinsic.width : intrinsic.height;
                if (want >= 0) {
                    Expr e = size;
                    e.c = -want;
                    eqs.push_back({e, v->contentHuggingPriority(axis), nullptr});
                }
            }
            Expr keepSize = size;
            keepSize.c = -(it.fixed[axis][1] - it.fixed[axis][0]);
            eqs.push_back({keepSize, 2, nullptr});
            Expr keepLow;
            keepLow.k[it.var[axis][0]] = 1;
            keepLow.c = -it.fixed[axis][0];
            eqs.push_back({keepLow, 1, nullptr});
        }
    }

    void apply(const bool ok[2], const std::map<int, double>& values) {
        auto get = [&](int var) { return values.at(var); };
        std::map<const UIView*, CGPoint> solvedOrigin;  // bounds origins in root coordinates
        solvedOrigin[&root_] = {0, 0};
        // views_ lists a parent before its subviews, so the superview's new origin is known here.
        // An axis that was not solved uses the edges recorded by collect.
        for (UIView* v : views_) {
            const Item& it = items_.at(v);
            if (v != &root_) {
                CGPoint parent = solvedOrigin.at(v->superview());
                if (it.variable) {
                    CGRect f = v->frame();
                    double lo[2], hi[2];
                    for (int a = 0; a < 2; ++a) {
                        lo[a] = ok[a] ? get(it.var[a][0]) : it.fixed[a][0];
                        hi[a] = ok[a] ? get(it.var[a][1]) : it.fixed[a][1];
                    }
                    // Frames are relative to the parent: a solved low edge of 150 under an origin
                    // of 100 gives 50. The clamp absorbs the tiny negative sizes that solveAxis
                    // tolerates.
                    f = {{lo[0] - parent.x, lo[1] - parent.y}, {std::max(0.0, hi[0] - lo[0]), std::max(0.0, hi[1] - lo[1])}};
                    v->setFrame(f);
                }
                // Read back for fixed views as well: their frames do not change, but their origin
                // in root coordinates shifts when an ancestor has moved.
                CGRect f = v->frame();
                solvedOrigin[v] = {parent.x + f.minX() - v->bounds().minX(), parent.y + f.minY() - v->bounds().minY()};
            }
        }
        // Guides come last because they are placed relative to their owner's new origin.
        for (UILayoutGuide* g : guides_) {
            const Item& it = items_.at(g);
            CGPoint o = solvedOrigin.at(g->owningView());
            double lo[2], hi[2];
            for (int a = 0; a < 2; ++a) {
                lo[a] = ok[a] ? get(it.var[a][0]) : it.fixed[a][0];
                hi[a] = ok[a] ? get(it.var[a][1]) : it.fixed[a][1];
            }
            g->setLayoutFrame({{lo[0] - o.x, lo[1] - o.y}, {hi[0] - lo[0], hi[1] - lo[1]}});
        }
    }

    UIView& root_;
    std::map<LayoutItem*, Item> items_;
    std::map<const UIView*, CGPoint> parentOrigins_;
    std::vector<UIView*> views_;
    std::vector<UILayoutGuide*> guides_;
    int nextVar_ = 0;
    bool solved_[2] = {false, false};
    const std::map<int, double>* values_ = nullptr;
};

} // namespace

void LayoutEngine::solve(UIView& root) {
    if (active().empty()) return;
    Problem(root).run();
}

// Each solve reads the constraints and frames anew, so no stored solution has to be dropped.
void LayoutEngine::markDirty() {}

void LayoutEngine::activate(const ConstraintRef& c) { active().push_back(c); }

void LayoutEngine::deactivate(const NSLayoutConstraint* c) {
    auto& list = active();
    // Removes each occurrence; a constraint that is not in the list is no error.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ConstraintRef& x) { return x.get() == c; }),
               list.end());
}

void LayoutEngine::forgetItem(const LayoutItem* item) {
    auto& list = active();
    // Collected first, because deactivate erases from the list this loop is walking.
    std::vector<ConstraintRef> gone;
    for (const auto& c : list)
        if (c->firstItem == item || c->secondItem == item) gone.push_back(c);
    for (const auto& c : gone) {
        // The constraint names an item that no longer exists: never solve it again.
        c->firstItem = nullptr;
        c->secondItem = nullptr;
        deactivate(c.get());
    }
}

// Switches off constraints with one item inside `view`'s subtree and the other outside it. Those
// joining two items on the same side stay active.
void LayoutEngine::deactivateAcrossTrees(UIView* view) {
    auto inside = [&](LayoutItem* item) {
        // A guide belongs to the tree of its owning view; an item without an owner counts as
        // outside.
        UIView* owner = item->owningView();
        return owner && owner->isDescendantOfView(view);
    };
    std::vector<ConstraintRef> gone;
    // A constant size names one item only: it never joins two trees, wherever
    // that item is (the view leaving or any other).
    for (const auto& c : active())
        if (c->firstItem && c->secondItem && inside(c->firstItem) != inside(c->secondItem)) gone.push_back(c);
    for (const auto& c : gone) c->setActive(false);
}

std::size_t LayoutEngine::activeCount() { return active().size(); }

} // namespace lv
