"""What jorvane can do today, on the sample data in examples/data/."""
import json
import pathlib

import jorvane

DATA = pathlib.Path(__file__).parent / "data"


def main() -> None:
    book = json.loads((DATA / "sample.json").read_text())
    print(book["description"])
    reference = jorvane.Date.parse(book["reference_date"])
    print(f"reference date {reference} ({reference.weekday()})\n")

    print(f"{'id':6} {'scheduled':10} {'paid':10} {'index':10} {'year fraction':>13}  calendar")
    for payment in book["payments"]:
        calendar = jorvane.Calendar(payment["calendar"])
        scheduled = jorvane.Date.parse(payment["date"])
        paid = calendar.adjust(scheduled, jorvane.BusinessDayConvention.ModifiedFollowing)
        day_counter = jorvane.DayCounter.parse(payment["day_counter"])
        fraction = day_counter.year_fraction(reference, paid)
        index = jorvane.MarketIndex.parse(payment["index"])
        print(f"{payment['id']:6} {str(scheduled):10} {str(paid):10} {str(index):10} {fraction:13.6f}  {calendar.name()}")

    target = jorvane.Calendar("TARGET")
    end = reference + jorvane.Period.parse("1Y")
    print(f"\nTARGET business days from {reference} to {end}: {target.business_days_between(reference, end)}")
    print("spot + 6M, ModifiedFollowing, end of month:",
          target.advance(reference, jorvane.Period.parse("6M"), jorvane.BusinessDayConvention.ModifiedFollowing, True))

    try:
        jorvane.Date.parse("2024-13-01")
    except jorvane.JorvaneError as error:
        print(f"\nbad input is refused with {type(error).__name__}: {error}")


if __name__ == "__main__":
    main()
