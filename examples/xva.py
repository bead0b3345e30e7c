"""Counterparty and funding adjustments of three netting sets on the sample market.

Two clients hold the same two USD swaps, one without collateral and one under variation margin with
thresholds; a third holds a EUR/USD cross-currency swap under a USD CSA, which needs the ESTR curve,
the curve of EUR cash under USD collateral (COLL:EUR/USD, from the EUR/USD forward points) and an FX
factor. One run values the three sets on LGM models of the simulated curves and prints each set's terms,
its CVA and FVA, the exposure profile of the uncollateralised set, its largest sensitivities, and two of
them checked against bumping their input, rebuilding and running again: a credit spread, and the FX
store's EUR/USD rate, with which clientC's cross-currency swap moves.

CVA is the loss expected from the client's default: (1 - recovery) times the discounted exposure after
collateral, weighted by the probability of default in each period (hazard = spread / (1 - recovery)).
FVA is the funding spread paid on the expected exposure: positive a cost, negative a benefit. The
exposure profile (EPE, ENE, EE) is the discounted profile over the base discount factor P(0, t): the
expected exposure in each date's money, after margin where the set has it (clientA has none).
"""
import market
import jorvane as jv

COLL = jv.MarketIndex.collateral("EUR", "USD")
BP = 1e-4
SPOT = 1.1725  # EUR/USD of examples/data/fx.json
PIP = 1e-4
# A pip moves clientC's EUR 10m by about USD 1,000 a path, enough for some paths' exposure to cross zero,
# where a difference is not the derivative; a hundredth of one is not.
FX_BUMP = 0.01 * PIP


def lgm(index, sigma=0.01):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}


# Every curve a claim projects or discounts on is simulated; an FX factor moves EUR/USD. Enough paths
# for the tables; demo.py says how many put its figures within 1% of their limits.
CONFIG = {"model_configs": [lgm("SOFR"), lgm("ESTR"), lgm(COLL)],
          "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.08}],
          "n_paths": 2048, "seed": 42, "frequency": "Quarterly"}


def context(eurusd=SPOT):
    """The sample market with the FX store's EUR/USD rate at `eurusd`. The forwards are quoted as points
    over that rate, so they move with it, and so does the curve of EUR cash built on them."""
    store = market.quotes("fx_forward_points.json")
    curves = market.usd_curves() + market.eur_curves(
        {"market_index": COLL, "quotes": market.ids(store, "FxForward_EURUSD")})
    fx = market.fx()
    fx.add("EUR", "USD", eurusd)
    return jv.PricingContext(store, curves, fixings=market.fixings(), fx=fx)


def clients(credit_spread=0.01):
    """(name, trades, CSA terms) of each client."""
    ref = market.REFERENCE
    payer = jv.Swap("USD-5Y-PAY", "2026-12-16", "2031-12-16", 25e6, 0.0325, "USD", "SOFR",
                    fixed_leg_frequency="Annual", floating_leg_frequency="Annual")
    receiver = jv.Swap("USD-3Y-REC", "2026-12-16", "2029-12-16", 20e6, 0.0335, "USD", "SOFR",
                       fixed_leg_frequency="Annual", floating_leg_frequency="Annual")
    swaps = [jv.Trade(payer, ref, "PayShort"), jv.Trade(receiver, ref, "LongReceive")]
    # EUR 10m on ESTR against USD at the spot on SOFR, notionals exchanged.
    xccy = jv.CrossCurrencySwap("EURUSD-3Y", "2026-12-16", "2029-12-16", 10e6, SPOT * 10e6, "EUR", "USD",
                                "ESTR", "SOFR")
    credit = dict(credit_spread=credit_spread, recovery=0.4, funding_spread=0.005)
    margin = dict(variation_margin=True, counterparty_threshold=250e3, own_threshold=250e3,
                  minimum_transfer_amount=50e3)
    return [("clientA", swaps, jv.CsaTerms("SOFR", "USD", **credit)),
            ("clientB", swaps, jv.CsaTerms("SOFR", "USD", **credit, **margin)),
            ("clientC", [jv.Trade(xccy, ref)], jv.CsaTerms("SOFR", "USD", **credit))]


def move(label):
    """What 0.0001 of the input is: a pip of the FX store's rate (EUR/USD) or of an FX forward quote, else a
    basis point."""
    return "1 pip" if "/" in label or label.startswith("FxForward_") else "1 bp"


def netting_sets(held):
    return [jv.NettingSet(name, trades, csa) for name, trades, csa in held]


def terms_table(held, ctx):
    rows = []
    for name, trades, csa in held:
        margin = (f"VM, thresholds {csa.counterparty_threshold:,.0f}/{csa.own_threshold:,.0f}, "
                  f"MTA {csa.minimum_transfer_amount:,.0f}" if csa.variation_margin else "none")
        rows.append({"set": name, "trades": ", ".join(t.instrument.identifier for t in trades),
                     "value": sum(ctx.evaluate(t).price for t in trades),
                     "collateral": margin, "credit bp": csa.credit_spread / BP, "recovery": csa.recovery,
                     "funding bp": csa.funding_spread / BP})
    market.table("Netting sets, each discounted on its CSA's collateral index (SOFR); values in USD", rows,
                 value="{:,.0f}", **{"credit bp": "{:.0f}", "recovery": "{:.0%}", "funding bp": "{:.0f}"})
    return {row["set"]: row["value"] for row in rows}


def main():
    held = clients()
    config = jv.XvaConfig.from_dict(CONFIG)
    with context() as ctx:
        result = ctx.run_xva(config, netting_sets(held))
        # clientA's credit spread up 1 bp, the rest the same: the same paths, so the difference is the
        # sensitivity's alone.
        bumped = ctx.run_xva(config, netting_sets(clients(credit_spread=0.01 + BP)[:1]))
        set_values = terms_table(held, ctx)
    # clientC again with the store's EUR/USD moved either side, the curves rebuilt on it; its set alone
    # draws the same paths as in the full run.
    moved = []
    for eurusd in (SPOT + FX_BUMP, SPOT - FX_BUMP):
        with context(eurusd) as ctx:
            run = ctx.run_xva(config, netting_sets(held[2:]))
        moved.append(run.xva_values["value"].sum())
    models = ", ".join(f"{m['market_index']} (lambda {m['lambda']}, sigma {m['parameter_source']['Fixed']['sigma']})"
                       for m in CONFIG["model_configs"])
    print(f"Simulated on LGM: {models}; EUR/USD with vol {CONFIG['fx_configs'][0]['fx_vol']}; "
          f"{CONFIG['n_paths']:,} paths, seed {CONFIG['seed']}, {CONFIG['frequency'].lower()} dates to the last "
          f"payment\n")

    values = result.xva_values.pivot(index="netting_set", columns="measure", values="value")
    rows = [{"set": name, "CVA": values.loc[name, "CVA"], "FVA": values.loc[name, "FVA"]} for name in values.index]
    market.table("XVA (CVA: expected loss on default; FVA: funding, positive a cost)", rows,
                 CVA="{:,.0f}", FVA="{:,.0f}")

    profile = next(p for p in result.exposures if p.netting_set == "clientA").to_dataframe()
    yearly = profile.iloc[::4][["date", "epe", "ene", "ee"]]
    market.table("clientA exposure profile in each date's money (no margin), a row a year",
                 yearly.to_dict("records"), epe="{:,.0f}", ene="{:,.0f}", ee="{:,.0f}")

    # A term of one set moves that set's figures alone; a quote moves every set's, and its sensitivity is
    # that of the sum of all the run's CVA and FVA.
    sensitivities = result.sensitivities
    own = sensitivities[sensitivities["parameter"].str.startswith("clientA.")]
    market.table("clientA's figures by its terms (per unit of the input)",
                 [{"input": p, "sensitivity": v, "per 1 bp": v * BP} for p, v in zip(own["parameter"], own["value"])],
                 sensitivity="{:,.0f}", **{"per 1 bp": "{:,.2f}"})
    quotes = sensitivities[~sensitivities["parameter"].str.contains(r"^client[ABC]\.")]
    top = quotes.reindex(quotes["value"].abs().sort_values(ascending=False).index).head(6)
    market.table("The run's total XVA by the inputs it shares, the largest six (per unit of the input, "
                 "and per 0.0001 of it)",
                 [{"input": p, "sensitivity": v, "move": move(p), "per move": v * BP}
                  for p, v in zip(top["parameter"], top["value"])],
                 sensitivity="{:,.0f}", **{"per move": "{:,.2f}"})

    cva_a = values.loc["clientA", "CVA"]
    by_bump = bumped.xva_values.set_index(["netting_set", "measure"]).loc[("clientA", "CVA"), "value"] - cva_a
    label = "clientA.CVA.credit_spread"
    by_tape = sensitivities.set_index("parameter").loc[label, "value"] * BP
    print(f"check, {label} per 1 bp: {by_bump:,.2f} by bumping it and running again, {by_tape:,.2f} from the "
          f"sensitivities")
    # Only clientC holds EUR: the run's EUR/USD sensitivity is its figures'.
    fx_by_bump = (moved[0] - moved[1]) / (2 * FX_BUMP) * PIP
    fx_by_tape = sensitivities.set_index("parameter").loc["EUR/USD", "value"] * PIP
    print(f"check, EUR/USD per pip: {fx_by_bump:,.4f} by moving the store's rate, rebuilding and running "
          f"clientC again, {fx_by_tape:,.4f} from the sensitivities")
    return {"set values": set_values, "values": values, "profile": profile, "sensitivities": sensitivities,
            "bump": (by_bump, by_tape), "fx bump": (fx_by_bump, fx_by_tape)}


if __name__ == "__main__":
    main()
