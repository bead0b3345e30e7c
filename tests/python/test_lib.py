def test_placeholder_import():
    import jorvane
    assert jorvane.__doc__ == ""
