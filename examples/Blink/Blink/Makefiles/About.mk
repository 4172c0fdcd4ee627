# About.mk of a project made from the kit's template: the release it was made with.
KORVANE_RELEASE = 4.0.0
KORVANE_EDITION = korvane edition
KORVANE_REFERENCE = korvane+
KORVANE_DATE = Oct 02, 2026
KORVANE_MESSAGE = Boards for the autumn
