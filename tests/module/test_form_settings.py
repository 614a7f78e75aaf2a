"""Reading the form settings file that the host saves before a session."""

import json

import pytest

import Velloran


@pytest.fixture
def settings_file(tmp_path):
    def write(content):
        path = tmp_path / "form_data.txt"
        path.write_text(content)
        return str(path)
    return write


def test_a_zero_byte_file_means_no_settings(settings_file):
    assert Velloran.read_data_from_file(settings_file("")) is None


def test_an_empty_object_gives_no_values(settings_file):
    data = Velloran.read_data_from_file(settings_file("{}"))
    assert data == {}
    assert Velloran.process_data(data) == (None, None)


def test_only_wait_and_mode_are_taken_unconverted(settings_file):
    path = settings_file('{"wait": "3", "option_menu_mode": "Conservative", "goal": 20}')
    assert Velloran.process_data(Velloran.read_data_from_file(path)) == ("3", "Conservative")


def test_reading_leaves_the_file_as_it_was(settings_file):
    path = settings_file('{"wait": 2}')
    Velloran.read_data_from_file(path)
    with open(path) as file:
        assert file.read() == '{"wait": 2}'


@pytest.mark.parametrize("content", ["\n", "  ", "{wait: 2}"])
def test_content_that_is_not_json_fails_to_parse(settings_file, content):
    with pytest.raises(json.JSONDecodeError):
        Velloran.read_data_from_file(settings_file(content))


def test_a_missing_file_fails_with_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        Velloran.read_data_from_file(str(tmp_path / "absent.txt"))


@pytest.mark.parametrize("data", [[1, 2], "wait", None, 3])
def test_process_data_needs_a_json_object(data):
    with pytest.raises(TypeError, match="JSON object"):
        Velloran.process_data(data)


def test_the_file_is_read_through_the_modules_own_json_and_closed(settings_file, monkeypatch):
    path = settings_file('{"wait": 1}')
    opened = []

    class RecordingJson:
        @staticmethod
        def load(file):
            opened.append(file)
            raise ValueError("parser replaced")

    monkeypatch.setattr(Velloran, "json", RecordingJson)
    with pytest.raises(ValueError, match="parser replaced"):
        Velloran.read_data_from_file(path)
    assert opened and opened[0].closed
