-- What the dashboard keeps of whole past days, summed by the dashboard itself from remote_runs the first time a
-- page needs the day (the exchanges do no work for it). A day's rows stand only while the day still has as
-- many programming runs as they were summed from: runs are only ever added, so the same count means the same
-- runs, and a late upload for a past day makes the dashboard sum that day again.
CREATE TABLE run_days (
    day BIGINT PRIMARY KEY,
    runs BIGINT NOT NULL
);

-- The day's programming runs by device key (0 to 7) and the model it held; empty keys are left out.
CREATE TABLE run_day_models (
    day BIGINT NOT NULL,
    device_key BIGINT NOT NULL,
    model BIGINT NOT NULL,
    succeeded BIGINT NOT NULL,
    failed BIGINT NOT NULL,
    PRIMARY KEY (day, device_key, model)
);

-- The day's programming runs by the programmer's firmware (0 when the program run logged none).
CREATE TABLE run_day_firmware (
    day BIGINT NOT NULL,
    programmer_version BIGINT NOT NULL,
    succeeded BIGINT NOT NULL,
    failed BIGINT NOT NULL,
    PRIMARY KEY (day, programmer_version)
);
