"""A two-currency LGM model with an FX spot, simulated from its law alone, to hold XVA runs against.

The domestic factor x_d moves without drift under the domestic LGM measure, whose numeraire is
N_d(t) = exp(H_d x_d + H_d^2 zeta_d / 2) / P_d(0, t). The foreign factor x_f has the drift -alpha_f^2 H_f
(zero correlations), and log S has the drift r_d - r_f - fx_vol^2 / 2, r the short rates
F(0, t) + H'(t) (x + H zeta) of the domestic curve and of the curve the spot drifts on.

Every quantity at a date is linear in Gaussian integrals over the Brownian paths: with the martingales
X = int alpha dW and Z = int alpha H dW of each factor, int_0^t H'(s) X(s) ds = H(t) X(t) - Z(t), so the
integral of a short rate is -ln P(0, t) plus a known function of (X, Z). The increments of (X, Z) between
two dates are Gaussian with known covariance and independent of the past, and the FX Brownian motion is
independent of both, so sampling them date by date gives the joint law on the dates exactly, whatever the
grid. Claims are valued at a date by the model's closed-form bonds, as the XVA claims are: a coupon's
rate is the simple forward of its index's bonds at that date, times its accrual. Every curve of a
currency moves on that currency's factor with the factor's lambda and sigma, each from its own P(0, t).
"""

import dataclasses
import datetime

import numpy as np


def year_fraction(day_counter, start, end):
    days = (end - start).days
    if day_counter == "Actual360":
        return days / 360.0
    if day_counter in ("Actual365", "Actual365Fixed"):
        return days / 365.0
    raise ValueError(f"no year fraction for {day_counter}")


def _exp_integral(c, a, b):
    """int_a^b exp(c u) du."""
    if abs(c) < 1e-14:
        return b - a
    return (np.exp(c * b) - np.exp(c * a)) / c


@dataclasses.dataclass(frozen=True)
class Factor:
    """One LGM factor with a constant sigma: alpha = sigma e^(lambda t), H = (1 - e^(-lambda t)) / lambda."""
    lam: float
    sigma: float

    def H(self, t):
        t = np.asarray(t, dtype=float)
        return t if abs(self.lam) < 1e-14 else (1.0 - np.exp(-self.lam * t)) / self.lam

    def zeta(self, t):
        return self.sigma ** 2 * _exp_integral(2.0 * self.lam, 0.0, np.asarray(t, dtype=float))

    def moments(self, a, b):
        """int_a^b of alpha^2, alpha^2 H and alpha^2 H^2."""
        s2, lam = self.sigma ** 2, self.lam
        if abs(lam) < 1e-14:
            return s2 * (b - a), s2 * (b * b - a * a) / 2.0, s2 * (b ** 3 - a ** 3) / 3.0
        e2, e1 = _exp_integral(2.0 * lam, a, b), _exp_integral(lam, a, b)
        return s2 * e2, s2 * (e2 - e1) / lam, s2 * (e2 - 2.0 * e1 + (b - a)) / lam ** 2

    def bond(self, curve, t, t_end, x):
        """P(t, T) given the state x, on `curve` (a function of time giving P(0, .))."""
        h, ht = self.H(t), self.H(t_end)
        return curve(t_end) / curve(t) * np.exp(-(ht - h) * x - 0.5 * (ht * ht - h * h) * self.zeta(t))


@dataclasses.dataclass
class Paths:
    """The sampled states (rows dates, columns paths): the two factors, the FX spot and the domestic
    numeraire. Path p and path p + n/2 are an antithetic pair."""
    times: np.ndarray
    x_domestic: np.ndarray
    x_foreign: np.ndarray
    fx: np.ndarray
    numeraire: np.ndarray


@dataclasses.dataclass
class TwoCurrencyModel:
    domestic: Factor
    foreign: Factor
    fx_vol: float
    spot: float
    domestic_curve: object  # P_d(0, t)
    fx_curve: object  # P_f(0, t) of the curve the spot drifts on

    def sample(self, times, n_paths, rng):
        times = np.asarray(times, dtype=float)
        half = n_paths // 2

        def normal():
            g = rng.standard_normal(half)
            return np.concatenate([g, -g])

        n = len(times)
        state = {name: np.zeros(2 * half) for name in ("xd", "zd", "xf", "zf", "w")}
        out = {name: np.empty((n, 2 * half)) for name in state}
        previous = 0.0
        for k, t in enumerate(times):
            if t > previous:
                for factor, x, z in ((self.domestic, "xd", "zd"), (self.foreign, "xf", "zf")):
                    a, b, c = factor.moments(previous, t)
                    l11 = np.sqrt(a)
                    l21 = b / l11
                    l22 = np.sqrt(max(c - l21 * l21, 0.0))
                    g1, g2 = normal(), normal()
                    state[x] += l11 * g1
                    state[z] += l21 * g1 + l22 * g2
                state["w"] += np.sqrt(t - previous) * normal()
                previous = t
            for name in out:
                out[name][k] = state[name]
        d, f = self.domestic, self.foreign
        column = lambda v: np.asarray(v, dtype=float)[:, None]  # noqa: E731
        before = np.maximum(times, 0.0)
        hd, hf, zd, zf = column(d.H(times)), column(f.H(times)), column(d.zeta(times)), column(f.zeta(times))
        pd = column([self.domestic_curve(t) for t in times])
        pf = column([self.fx_curve(t) for t in times])
        # int_0^t alpha^2 H (the foreign factor's drift, negated) and int_0^t alpha^2 H^2 of each factor.
        drift_f = column([f.moments(0.0, t)[1] for t in before])
        q_d = column([d.moments(0.0, t)[2] for t in before])
        q_f = column([f.moments(0.0, t)[2] for t in before])
        x_f = out["xf"] - drift_f
        # The short rates' integrals from 0 to t.
        int_rd = -np.log(pd) + hd * out["xd"] - out["zd"] + 0.5 * hd * hd * zd - 0.5 * q_d
        int_rf = -np.log(pf) + hf * x_f - out["zf"] + 0.5 * hf * hf * zf + 0.5 * q_f
        log_fx = (np.log(self.spot) + int_rd - int_rf - 0.5 * self.fx_vol ** 2 * column(times)
                  + self.fx_vol * out["w"])
        numeraire = np.exp(hd * out["xd"] + 0.5 * hd * hd * zd) / pd
        return Paths(times, out["xd"], x_f, np.exp(log_fx), numeraire)


@dataclasses.dataclass(frozen=True)
class Market:
    """What the claims read: the reference date, P(0, date) of each curve by name, the factor each curve
    moves on ("domestic" or "foreign"), the curve each currency's payments are discounted on, the currency
    converted by the FX spot, and each index's day counter."""
    reference: datetime.date
    curves: dict
    factor_of: dict
    discount_of: dict
    foreign_currency: str
    day_counters: dict

    def time(self, day):
        return (day - self.reference).days / 365.0

    def curve(self, name):
        curve = self.curves[name]
        return lambda t: curve(self.reference + datetime.timedelta(days=round(t * 365.0)))


def _day(text):
    return datetime.date.fromisoformat(str(text))


def _terms(model, market, claim, day, t):
    """A claim's value at `day` as terms (factor, h, coefficient): each coefficient times
    exp(-(h - H(t)) x) of the factor's state, a payment in the foreign currency then times the spot.
    A bond is P(t, T) = K(t, T) exp(-(H(T) - H(t)) x); a coupon's two projection bonds and its discount
    bond sit on one factor, so their ratio and product is one such exponential."""
    factors = {"domestic": model.domestic, "foreign": model.foreign}
    paid = _day(claim["payment_date"])
    sign = -1.0 if claim["side"] == "PayShort" else 1.0
    discount = market.discount_of[claim["payment_currency"]]
    where = market.factor_of[discount]
    factor = factors[where]

    def k(curve, maturity):
        tm = market.time(maturity)
        h, hm = factor.H(t), factor.H(tm)
        return (market.curves[curve](maturity) / market.curves[curve](day)
                * np.exp(-0.5 * (hm * hm - h * h) * factor.zeta(t))), float(hm)

    size = sign * claim["notional"]
    k_pay, h_pay = k(discount, paid)
    strategy = claim["strategy"]
    if "FixedAmount" in strategy:
        return [(where, h_pay, size * strategy["FixedAmount"]["amount"] * k_pay)]
    coupon = strategy["FloatingCoupon"]
    if claim.get("fixing") is not None:
        raise ValueError("the reference values coupons not yet fixed")
    index = claim["index"]
    if market.factor_of[index] != where:
        raise ValueError("the reference projects on the factor it discounts on")
    start, end = _day(claim["accrual_start"]), _day(claim["accrual_end"])
    k_start, h_start = k(index, start)
    k_end, h_end = k(index, end)
    accrual = year_fraction(coupon["day_counter"], start, end)
    per_rate = size * accrual / year_fraction(market.day_counters[index], start, end)
    # (P_i(t, s) / P_i(t, e) - 1) / tau_i + spread, times the accrual and P_d(t, pay).
    return [(where, h_start - h_end + h_pay, per_rate * k_start / k_end * k_pay),
            (where, h_pay, (size * coupon["spread"] * accrual - per_rate) * k_pay)]


def claim_values(model, paths, market, claim_sets, dates):
    """Each netting set's value on each date and path (rows dates, columns paths): each claim paid after
    the date, its amount times its discount bond, times the FX spot for a foreign payment, signed by its
    side. `claim_sets` lists the sets' claims."""
    states = {"domestic": (model.domestic, paths.x_domestic), "foreign": (model.foreign, paths.x_foreign)}
    values = np.zeros((len(claim_sets),) + paths.fx.shape)
    for k, day in enumerate(dates):
        t = paths.times[k]
        # Per (factor, converted): the exponents met, and each set's coefficient of each.
        groups = {}
        for s, claims in enumerate(claim_sets):
            for claim in claims:
                if _day(claim["payment_date"]) <= day:
                    continue
                converted = claim["payment_currency"] == market.foreign_currency
                for where, h, c in _terms(model, market, claim, day, t):
                    group = groups.setdefault((where, converted), {})
                    row = group.setdefault(h, np.zeros(len(claim_sets)))
                    row[s] += c
        for (where, converted), group in groups.items():
            factor, x = states[where]
            bonds = np.exp(-np.outer(np.array(list(group)) - float(factor.H(t)), x[k]))
            # Sums rather than a matrix product, which a threaded BLAS would spread over the cores.
            for s, coefficients in enumerate(np.array(list(group.values())).T):
                value = (coefficients[:, None] * bonds).sum(axis=0)
                values[s, k] += value * paths.fx[k] if converted else value
    return values


def figures(deflated, dates, grid, credit_spread, recovery, funding_spread):
    """CVA, FVA and the discounted EPE on `grid` (a subset of `dates`, the first being today's), with
    their standard errors over the antithetic pairs; `deflated` holds the values over the numeraire
    (rows dates, columns paths)."""
    v = deflated[[dates.index(d) for d in grid]]
    hazard = credit_spread / (1.0 - recovery)
    tau = np.array([(d - grid[0]).days / 365.0 for d in grid])
    survival = np.exp(-hazard * tau)
    positive = np.maximum(v, 0.0)
    cva = (1.0 - recovery) * ((survival[:-1] - survival[1:])[:, None] * positive[1:]).sum(axis=0)
    fva = ((funding_spread * np.diff(tau))[:, None] * v[1:]).sum(axis=0)

    def mean(samples):
        half = samples.shape[-1] // 2
        pairs = 0.5 * (samples[..., :half] + samples[..., half:])
        return pairs.mean(axis=-1), pairs.std(axis=-1, ddof=1) / np.sqrt(half)

    return {"CVA": mean(cva), "FVA": mean(fva), "discounted_epe": mean(positive)}
