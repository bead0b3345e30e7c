"""What jorvane can do today, on the sample data in examples/data/."""
import json
import pathlib

import jorvane

DATA = pathlib.Path(__file__).parent / "data"


def main() -> None:
    classes = [name for name in vars(jorvane) if not name.startswith("_")]
    print("jorvane exposes:", ", ".join(classes))

    sample = json.loads((DATA / "sample.json").read_text())
    print("sample data:", sample["description"])

    try:
        raise jorvane.JorvaneError("library failures arrive as jorvane.JorvaneError")
    except Exception as error:  # a handler for Exception catches it
        print(f"{type(error).__module__}.{type(error).__name__}: {error}")


if __name__ == "__main__":
    main()
