/*
 * Checks the gauge tables: all four configurations hold the same four angle, X and Y triples, and
 * lookup past the end throws. It also checks that MakeSensors turns a configuration into four
 * sensors with the angle in radians and a zero displacement and reading.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "service/steamgen/plant_tables.h"

TEST(PlantTables, FourEqualConfigurationsAndBoundsTestedLookup)
{
    ASSERT_EQ(g_SensorsConfigurations.size(), 4u);
    const double expected[4][3] = {
        {-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}};
    for (const CSensorsConfiguration& configuration : g_SensorsConfigurations) {
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(configuration.m_Gauges[g].m_AngleDeg, expected[g][0]);
            EXPECT_EQ(configuration.m_Gauges[g].m_X, expected[g][1]);
            EXPECT_EQ(configuration.m_Gauges[g].m_Y, expected[g][2]);
        }
    }
    // Indices run from 0 to 3; at() checks the bounds.
    EXPECT_THROW(g_SensorsConfigurations.at(4), std::out_of_range);

    const std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations[2]);
    ASSERT_EQ(sensors.size(), 4u);
    EXPECT_EQ(sensors[2].m_AngleRad, 61.0 * 3.141592653589793 / 180);
    EXPECT_EQ(sensors[2].m_DispX, 0.0);
    EXPECT_EQ(sensors[2].m_Measured, 0.0);
}
